#include "host/password_input.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <iostream>

#include "platform/exception.h"

namespace tessary::host {

std::string ReadSecretLine(std::istream& in) {
  std::string line;
  if (!std::getline(in, line) && line.empty()) {
    throw Exception("standard input held no text: give the text as one line on standard input");
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

namespace {

termios saved_terminal{};

// Ctrl-C at the prompt must not leave the terminal without echo.
extern "C" void RestoreTerminalAndDie(int signal) {
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

std::string ReadSecretFromStandardInput(const std::string& prompt) {
  const bool terminal = isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &saved_terminal) == 0;
  if (!terminal) return ReadSecretLine(std::cin);
  termios quiet = saved_terminal;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;  // the Enter key still moves to a new line
  using SignalAction = struct sigaction;
  SignalAction restore{}, old_int{}, old_term{}, old_hup{};
  restore.sa_handler = RestoreTerminalAndDie;
  sigemptyset(&restore.sa_mask);
  sigaction(SIGINT, &restore, &old_int);
  sigaction(SIGTERM, &restore, &old_term);
  sigaction(SIGHUP, &restore, &old_hup);
  const auto done = [&] {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    sigaction(SIGHUP, &old_hup, nullptr);
  };
  // Echo goes off before the prompt shows, so nothing typed after it is ever echoed.
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  std::cerr << prompt << std::flush;
  try {
    std::string line = ReadSecretLine(std::cin);
    done();
    return line;
  } catch (...) {
    done();
    std::cerr << "\n";
    throw;
  }
}

}  // namespace tessary::host
