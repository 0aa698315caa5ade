// Setup's side of the link: the engine's entry in the PC model is a call over the socket,
// its live element byte a page the engine shares read-only, mapped where the engine's memory
// would be, and the keys the PC's keyboard brings are offered to it. What the engine types
// comes back as keys into the PC's keyboard buffer.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "enginelink/protocol.h"
#include "enginelink/view.h"
#include "pcmodel/pc.h"

namespace enginelink {

class EngineLink {
  public:
    enum class Attached { attached, busy, no_engine, failed };

    EngineLink() = default;
    ~EngineLink();
    EngineLink(const EngineLink&) = delete;
    EngineLink& operator=(const EngineLink&) = delete;

    // Connects to the engine at the socket and attaches; `busy` when another setup is
    // attached (holder_pid), `no_engine` when none answers there; `error` says the rest.
    Attached attach(const std::string& socket_path, std::string& error);
    pid_t engine_pid() const { return engine_pid_; }
    pid_t holder_pid() const { return holder_pid_; }
    // The settings file the engine holds.
    const std::string& engine_file() const { return engine_file_; }

    // Into the PC: the shared page at the engine's segment, its entry, the keyboard hook.
    bool install(pcmodel::Pc& pc, std::string& error);
    // The entry's address as the engine passes it to setup: @SSSS:OOOO in the letters A..P.
    std::string argument() const;

    bool alive() const { return fd_ >= 0; }
    // Why the link ended ("it ended", "it stopped answering"); empty while it holds.
    const std::string& ended() const { return ended_; }
    // The descriptor to wait on for what the engine tells; -1 once it ended.
    int fd() const { return fd_; }
    // Takes in what the engine told meanwhile: the keys it typed go into the PC's buffer.
    void pump();
    // Counts what may have changed the engine's view: each change it told, each call that
    // may change it (not those that only read), each key it took.
    uint32_t generation() const { return generation_; }
    // Asks the engine for its view; false once it is gone.
    bool view(EngineView& v);

    // The engine's entry: a call on the register image (an absent engine's: words back).
    void operate(machine::Registers& regs);
    // A keyboard stroke: true when the engine takes it.
    bool stroke(const pcmodel::KeyStroke& stroke);

  private:
    bool request(const std::string& message, uint32_t id, std::string& answer, bool long_wait);
    bool await_answer(uint32_t id, std::string& answer, bool long_wait);
    // The reads the form makes as it starts, asked at once after ENG_ATTACH; their ids.
    std::vector<std::pair<uint16_t, uint32_t>> ask_startup_reads();
    void keep_startup_reads(const std::vector<std::pair<uint16_t, uint32_t>>& asked);
    bool take(const uint8_t* data, size_t length);
    void lost(const std::string& why);
    uint32_t next_id() { return ++last_id_; }

    pcmodel::Pc* pc_ = nullptr;
    int fd_ = -1;
    int page_fd_ = -1;
    pid_t engine_pid_ = 0;
    pid_t holder_pid_ = 0;
    std::string engine_file_;
    std::string ended_;
    uint32_t last_id_ = 0;
    uint32_t generation_ = 0;
    uint16_t data_segment_ = 0;
    // The engine's last answers to ENG_SYNC and ENG_GET_STATUS, while they hold.
    struct KeptAnswer {
        bool held = false;
        uint16_t ax = 0;
        uint16_t dx = 0;
    };
    KeptAnswer kept_sync_;
    KeptAnswer kept_status_;
    KeptAnswer* kept_answer(uint16_t code);
    // Answers of calls of words alone that only read the engine's settings, kept until a call
    // that may change them; the engine changes its settings only when setup calls.
    struct KeptRead {
        uint16_t code, ax, cx, dx;
        uint16_t answer_ax, answer_dx;
    };
    std::vector<KeptRead> reads_;
    std::vector<std::pair<uint32_t, std::string>> answers_;
};

}  // namespace enginelink
