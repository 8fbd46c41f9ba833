#pragma once
// The progress window's logic: its caption, the start-up timer that runs the session once, and
// the hiding to and showing from the notification area while the user works in a document.
#include <string>

namespace tessary {

class Agent;

class TForm1 {
 public:
  explicit TForm1(Agent& agent) : agent_(agent) {}
  void FormCreate();
  // Every 50 ms: the session starts on the second tick and runs exactly once.
  void Timer1Timer();
  void Show();
  void Hide(const std::string& message);
  // The user closed the window: the process ends at once, nothing unlocked or cleaned.
  void FormClose();

 private:
  Agent& agent_;
};

// Builds the progress window and runs the event loop until the session ends; the exit status.
int RunAgent(Agent& agent);

}  // namespace tessary
