#pragma once

// Standard output, the terminal and the keyboard of the real system,
// behind PosixSystem, and the one object that the run shares with the
// signal handlers: ProcessTerminal.

#include <termios.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <span>
#include <string_view>

#include "platform/Outcomes.h"

namespace ages::platform {

// isatty of descriptors 0 and 1: false for a closed stream as for a file.
bool standardInputIsTerminal();
bool standardOutputIsTerminal();

// Where the process stands on the terminal at the descriptor: in its
// foreground process group, a background job of it, or outside its job
// control (not the controlling terminal, or no terminal).
JobStanding jobStandingOn(int fd);

// The process's controlling terminal opened for writing, or -1 when it has none.
int openControllingTerminal();

// The rows and columns of the terminal at the descriptor (TIOCGWINSZ);
// nothing when it is no terminal or gives no size.
std::optional<TerminalSize> terminalSize(int fd);

// Waits at most `wait` for bytes typed at standard input and reads what has
// arrived, up to buffer.size() bytes; nothing more is taken from the input.
// A signal ends the wait early (Interrupted).
TypedBytes readTypedBytes(std::span<char> buffer, std::chrono::milliseconds wait);

// The state of the process's terminals and streams that its signal handlers
// must reach. A handler reaches no object of the run, so there is one of it
// per process (ofProcess), and every PosixSystem shares it.
//
// What a handler may touch, all of it async-signal-safe (atomics, and the
// system calls tcsetattr, fcntl, dup2, sigprocmask and clock_gettime):
// - noteBreakSignal (SIGINT, SIGTERM, SIGHUP): breakRequests_, breakAt_,
//   and the blocking flag of the write under way (writing_);
// - putBackFromSignal (SIGTSTP and the signals that end the process): the
//   `applied` flag of each slot, and the settings from before of a slot
//   whose descriptor is set;
// - noteContinue (SIGCONT): events_, and the descriptor of the screen's
//   write under way (screenWrite_), which it points at a dead end;
// - noteEvent (SIGWINCH): events_.
// The run changes a slot's settings only while its descriptor is -1, so a
// handler never reads settings half written.
class ProcessTerminal {
 public:
  static ProcessTerminal& ofProcess() noexcept;

  // --- For the run ---

  std::atomic<int>& breakRequests() noexcept { return breakRequests_; }
  std::atomic<unsigned>& events() noexcept { return events_; }

  // Writes the bytes to a stream's descriptor (the terminal, standard
  // output, standard error, a device, a FIFO), continued only when the
  // system stores fewer. A descriptor that is full and set not to block is
  // waited on. Once a break signal has arrived nothing waits longer than
  // waitAfterBreak, counted from the signal: a write blocked at that moment
  // ends (endedByBreak), so a stalled reader never holds the run. A failed
  // write is its fault; one that stores nothing more is NoSpace. A
  // background job's write to its terminal set to "stty tostop" does not
  // stop it: the stop it would bring (SIGTTOU) is held meanwhile.
  TransferResult writeToStream(int fd, std::string_view bytes,
                               std::chrono::milliseconds waitAfterBreak);
  // Writes the bytes to the terminal at the descriptor as writeToStream
  // does, unless the process is a background job of it (heldBack, nothing
  // written). The bytes go through a descriptor of the write's own, which a
  // continue points at a pipe without a reader: from a stop on, however
  // the write and the stop meet, no byte of it reaches the terminal, and
  // the answer says heldBack.
  StreamWrite writeWhileInFront(int fd, std::string_view bytes,
                                std::chrono::milliseconds waitAfterBreak);

  // Turns the terminal's echo off (line editing and the signal keys stay),
  // keeping its settings from before for restore. Once kept, every later
  // call does nothing; while the process is a background job of the
  // terminal the call does nothing either (changing its settings would stop
  // the process), nor while the key input is started (its settings have
  // the echo off, and are not the ones to put back).
  void turnEchoOff(int fd);
  // Puts back every setting the run changed, where the process is not a
  // background job of the terminal by then. Safe to repeat.
  void restore();
  // Takes the pending events, and sets the run's own settings again on each
  // terminal where a stop put the settings from before back, unless the
  // process is a background job of it.
  unsigned takeEvents();

  // Sets standard input's terminal to pass each key on as it is typed, with
  // no echo and no line editing, discarding what was typed before; with
  // breakKeyIsAKey the signal keys (Ctrl+C) arrive as bytes too. False when
  // it cannot (no terminal, a background job). endKeyInput puts the
  // settings back.
  bool startKeyInput(bool breakKeyIsAKey);
  void endKeyInput();

  // --- For the signal handlers only ---

  // Records a break request (the signal's number), the moment of the first
  // one, and ends a write to a stream that is blocked at this moment.
  void noteBreakSignal(int signal) noexcept;
  // Puts back the terminal's settings from before the run, where the run's
  // own are on it.
  void putBackFromSignal() noexcept;
  // Records a continue for the run to take, and ends the screen's write
  // under way: what it has not stored yet goes to the dead end.
  void noteContinue() noexcept;
  // Records a terminal event (TerminalEvent bits) for the run to take.
  void noteEvent(unsigned event) noexcept { events_.fetch_or(event); }

 private:
  // The settings of a terminal from before the run changed them, and the
  // run's own, with the descriptor to set them through; -1 while nothing
  // is changed.
  struct Slot {
    std::atomic<int> fd{-1};
    termios before{};
    termios own{};
    // The run's own settings are on the terminal now, as far as the run
    // knows: set by it, and not put back since.
    std::atomic<bool> applied{false};
  };

  // The one owner of the non-blocking flag that a break sets on a stream:
  // the descriptor a write goes to at this moment, and its status flags
  // from before the flag was set. The writer and the break's handler both
  // set it (stopBlocking); only the writer puts it back, when it ends.
  class WriteUnderWay {
   public:
    void begin(int fd) noexcept { fd_.store(fd); }
    // Sets the descriptor written to not to block, unless it already does
    // not; async-signal-safe.
    void stopBlocking() noexcept;
    // The write ends: the flags from before come back.
    void end(int fd) noexcept;

   private:
    std::atomic<int> fd_{-1};
    std::atomic<int> flagsBefore_{-1};
  };

  // Sets the run's own settings on a slot's terminal again.
  static void setAgain(Slot& slot) noexcept;
  // The writes of writeToStream, to writeFd, with the blocking flag that a
  // break sets kept on flagsFd (the same open terminal or stream).
  TransferResult writeThrough(int flagsFd, int writeFd, std::string_view bytes,
                              std::chrono::milliseconds waitAfterBreak);
  // The write end of a pipe whose reader is gone, made once; -1 until then.
  int deadEnd();
  // Gives the slot up and puts back the settings from before where the
  // run's own are on its terminal, unless the process is a background job
  // of it; answers the slot's descriptor, -1 when it held none.
  static int giveUp(Slot& slot) noexcept;

  // The break request: the signal's number, 0 when none is pending.
  std::atomic<int> breakRequests_{0};
  // When the first break signal arrived, on the monotonic clock in
  // nanoseconds; 0 before it. Never cleared: from then on a write to a
  // stream waits for room only as long after it as its caller allows.
  std::atomic<long long> breakAt_{0};
  WriteUnderWay writing_;
  // The terminal events not taken yet (TerminalEvent bits).
  std::atomic<unsigned> events_{0};
  // The descriptor of the screen's write under way, -1 between writes, and
  // whether a continue pointed it at the dead end.
  std::atomic<int> screenWrite_{-1};
  std::atomic<bool> screenWriteEnded_{false};
  std::atomic<int> deadEnd_{-1};
  // The key prompt reads the terminal the screen is shown on, whose
  // settings from before the prompt are the screen's own.
  std::atomic<bool> promptOnScreenTerminal_{false};
  // The screen's echo, and the key prompt's settings; put back in the
  // reverse order.
  Slot screen_;
  Slot prompt_;
};

}  // namespace ages::platform
