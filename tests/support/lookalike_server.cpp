/*
 * Serves TLS and plain HTTP on one IPv4 port from a background thread. The constructor loads the
 * certificate into an OpenSSL context, binds to a free port, makes a stop pipe and starts the
 * thread last so Serve sees every field set. Serve polls the listener and the pipe and handles
 * connections one at a time. Answer peeks at the first byte to tell TLS from HTTP and bumps atomic
 * counters that the test thread reads. The destructor signals through the pipe, joins the thread,
 * then closes descriptors and frees the context.
 */
#include "support/lookalike_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tessary::testing {
namespace {

// A PEM text as OpenSSL's in-memory input.
struct Pem {
  // A memory BIO reads the string in place, so the text must outlive this object.
  explicit Pem(const std::string& text) : bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size()))) {}
  ~Pem() { BIO_free(bio); }
  BIO* bio;
};

// The certificate and key are freed here because the context keeps its own references. On any
// failure the context is freed before throwing.
SSL_CTX* MakeContext(const std::string& cert_pem, const std::string& key_pem) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  Pem cert(cert_pem), key(key_pem);
  X509* x509 = PEM_read_bio_X509(cert.bio, nullptr, nullptr, nullptr);
  EVP_PKEY* pkey = PEM_read_bio_PrivateKey(key.bio, nullptr, nullptr, nullptr);
  const bool ok = ctx && x509 && pkey && SSL_CTX_use_certificate(ctx, x509) == 1 &&
                  SSL_CTX_use_PrivateKey(ctx, pkey) == 1;
  X509_free(x509);
  EVP_PKEY_free(pkey);
  if (!ok) {
    SSL_CTX_free(ctx);
    throw std::runtime_error("the lookalike server cannot load its certificate");
  }
  return ctx;
}

}  // namespace

LookalikeServer::LookalikeServer(const std::string& host, const std::string& cert_pem,
                                 const std::string& key_pem)
    : host_(host) {
  context_ = MakeContext(cert_pem, key_pem);
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed port asks the kernel for a free one, and getsockname reads back which one it chose;
  // inet_pton accepts only a dotted IPv4 literal.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  socklen_t size = sizeof address;
  if (listener_ < 0 || ::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      ::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    throw std::runtime_error("the lookalike server cannot listen on " + host);
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

LookalikeServer::~LookalikeServer() {
  // The byte wakes poll; if the write fails, shutting down the listener is the fallback. The join
  // comes before close so the thread never touches a closed descriptor.
  if (::write(stop_pipe_[1], "x", 1) != 1) ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  for (int fd : {listener_, stop_pipe_[0], stop_pipe_[1]}) ::close(fd);
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

void LookalikeServer::Serve() {
  while (true) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    // Waits without a timeout; any event on the stop pipe, or a poll error, ends the thread.
    if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0) return;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // A client that stalls cannot hold the test.
    timeval limit{5, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    Answer(connection);
    ::close(connection);
  }
}

void LookalikeServer::Answer(int connection) {
  unsigned char first = 0;
  // MSG_PEEK leaves the byte queued so the TLS handshake reads the record whole; a connection that
  // sends nothing is not counted.
  if (::recv(connection, &first, 1, MSG_PEEK) != 1) return;
  if (first == 0x16) {  // a TLS handshake record
    ++tls_handshakes_;
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
    SSL_set_fd(ssl, connection);
    // The handshake is counted before its outcome is known, so the count means a TLS hello
    // arrived. ERR_clear_error keeps failures from piling up in this thread's error queue.
    SSL_accept(ssl);  // the client gives up on the certificate
    SSL_free(ssl);
    ERR_clear_error();
    return;
  }
  std::string request;
  char buffer[4096];
  // Reads only up to the end of the headers and ignores any body; a client that disconnects or
  // times out first is not counted.
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    request.append(buffer, static_cast<size_t>(got));
  }
  ++plain_requests_;
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
  ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
}

}  // namespace tessary::testing
