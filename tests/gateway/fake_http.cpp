/*
 * Records and answers requests without a network. Each Perform call appends the request, the
 * client's current settings and its creation number to the shared FakeHttp. It then asks the
 * test's answer function for a reply. Depending on the answer, it either throws or plays the send
 * and receive progress events before writing the body to the sink.
 */
#include "gateway/fake_http.h"

namespace tessary::testing {
namespace {

class FakeClient : public HttpClient {
 public:
  FakeClient(FakeHttp& http, int id) : http_(http), id_(id) {}

  long Perform(const HttpRequest& request, BodySink& sink) override {
    // The exchange is recorded before answering, so the answer function sees it as
    // exchanges.back() and a failing answer still leaves a record.
    http_.exchanges.push_back({request, settings_, id_});
    const FakeAnswer answer = http_.answer(http_.exchanges.back());
    const TransferEvents& e = settings_.events;
    // Failures throw before any progress event. The untrusted flag takes precedence over a plain
    // error message.
    if (answer.untrusted) throw HttpError::Untrusted(answer.error);
    if (!answer.error.empty()) throw HttpError(answer.error);
    const auto sent = static_cast<int64_t>(request.body.size());
    if (e.work_begin) e.work_begin(Direction::kSend, sent);
    if (e.work) e.work(Direction::kSend, sent);
    if (e.work_end) e.work_end(Direction::kSend);
    // An error status throws after the send events but before any receive event, with the status
    // kept in the error.
    if (answer.status >= 400) throw HttpError("HTTP/1.1 " + std::to_string(answer.status), answer.status);
    if (e.work_begin) e.work_begin(Direction::kReceive, static_cast<int64_t>(answer.body.size()));
    std::vector<int64_t> counts = answer.receive_counts;
    // Without explicit counts, one receive event reports the whole body, e.g. "ok" gives a single
    // work event of 2.
    if (counts.empty()) counts.push_back(static_cast<int64_t>(answer.body.size()));
    for (int64_t count : counts) {
      if (e.work) e.work(Direction::kReceive, count);
    }
    if (e.work_end) e.work_end(Direction::kReceive);
    sink.Write(answer.body.data(), answer.body.size());
    return answer.status;
  }

 private:
  FakeHttp& http_;
  int id_;
};

}  // namespace

FakeHttp FakeHttp::NoServer() {
  FakeHttp http;
  http.answer = [](const FakeExchange&) { return FakeAnswer::Fail("no server in unit tests"); };
  return http;
}

HttpClientFactory FakeHttp::Factory() {
  // The factory captures this, so the FakeHttp must outlive its clients; ++clients numbers them 1,
  // 2, ... in creation order.
  return [this] { return std::make_unique<FakeClient>(*this, ++clients); };
}

std::vector<std::string> FakeHttp::Urls() const {
  std::vector<std::string> urls;
  for (const auto& x : exchanges) urls.push_back((x.settings.tls_layer ? "tls:" : "") + x.request.url);
  return urls;
}

}  // namespace tessary::testing
