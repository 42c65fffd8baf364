// The terminal prompt on a pseudo-terminal.

#include "platform/prompt/folder_prompt.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <string>

namespace pqtal::platform::prompt {
namespace {

class Pty {
 public:
  Pty() {
    char name[256];
    if (openpty(&master_, &slave_, name, nullptr, nullptr) == 0) name_ = name;
  }
  ~Pty() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  const std::string& name() const { return name_; }
  void Type(const std::string& text) {
    ASSERT_EQ(write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // What the terminal shows until `expected` appears (the echo of typed
  // input and the prompt may arrive in separate reads) or nothing more
  // comes for a second.
  std::string ShownUntil(const std::string& expected) {
    std::string shown;
    while (shown.find(expected) == std::string::npos) {
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, 1000) <= 0) break;
      char buffer[512];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      shown.append(buffer, static_cast<size_t>(n));
    }
    return shown;
  }

 private:
  int master_ = -1, slave_ = -1;
  std::string name_;
};

TEST(FolderPromptTest, TypedFolderDefaultAndEndOfInput) {
  struct Case {
    std::string typed;
    FolderChoice choice;
    std::string chosen;
  } cases[] = {
      {"/opt/pelloq\n", FolderChoice::kChosen, "/opt/pelloq"},
      {"\n", FolderChoice::kChosen, "/srv/initial"},
      {"\x04", FolderChoice::kCancelled, ""},  // Ctrl+D at the start of the line
  };
  for (const Case& c : cases) {
    Pty pty;
    ASSERT_FALSE(pty.name().empty());
    pty.Type(c.typed);
    std::string chosen;
    EXPECT_EQ(PromptForFolder(pty.name(), "/srv/initial", &chosen), c.choice) << c.typed;
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_NE(pty.ShownUntil("Folder [/srv/initial]: ").find("Folder [/srv/initial]: "),
              std::string::npos);
  }
  std::string chosen;
  EXPECT_EQ(PromptForFolder("/nonexistent/tty", "/x", &chosen), FolderChoice::kCancelled);
}

}  // namespace
}  // namespace pqtal::platform::prompt
