// Setup's end of the link against the engine's program: what counts as a change the panel
// must look at. The form asks for the status on every pass of its wait and offers every key
// to the engine; were those changes, the panel would ask for the engine's view after each,
// and setup would make a round trip to the engine for nothing at every pass and every key.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/operations.h"
#include "enginelink/client.h"
#include "enginelink/paths.h"
#include "enginelink/protocol.h"
#include "enginelink/socket_io.h"
#include "pcmodel/pc.h"
#include "support/engine_runtime.h"

namespace {

TEST(EngineLinkChanges, OnlyWhatMayChangeTheViewCountsAsAChange) {
    support::EngineRuntime runtime;
    ASSERT_FALSE(runtime.dir().empty());
    const std::string state = runtime.dir() + "/engine.cfg";
    const std::string start = "XDG_RUNTIME_DIR='" + runtime.dir() +
                              "' '" TAPIKEYER_ENGINE "' --state '" + state +
                              "' --no-sound >/dev/null 2>&1";
    ASSERT_EQ(std::system(start.c_str()), 0);

    enginelink::EngineLink link;
    std::string error;
    const std::string socket = runtime.folder() + "/" + enginelink::socket_name(state, "");
    ASSERT_EQ(link.attach(socket, error), enginelink::EngineLink::Attached::attached) << error;
    pcmodel::Pc pc;
    ASSERT_TRUE(link.install(pc, error)) << error;
    // What the engine tells of itself at the attach comes before the answer of the next call.
    machine::Registers first{0, ENG_VERSION, 0, 0, 0};
    link.operate(first);

    // A key the engine leaves to the program: an arrow, pressed.
    const uint32_t before_key = link.generation();
    EXPECT_FALSE(pc.offer_stroke({0x5000, pcmodel::KeyStroke::Kind::press, pc.now_ns()}));
    EXPECT_EQ(link.generation(), before_key);

    const struct {
        const char* what;
        uint16_t code;
        uint16_t ax;
        bool changes;
    } calls[] = {
        {"the status the waiting form asks for", ENG_GET_STATUS, 0, false},
        {"the sync after each key", ENG_SYNC, 0, false},
        {"a value read", ENG_GET_WPM, 0, false},
        {"a value set", ENG_SET_WPM, 20, true},
    };
    for (const auto& c : calls) {
        const uint32_t before = link.generation();
        machine::Registers regs{c.ax, c.code, 0, 0, 0};
        link.operate(regs);
        ASSERT_TRUE(link.alive()) << c.what;
        EXPECT_EQ(link.generation() != before, c.changes) << c.what;
    }
}

// An engine on a socket of the test's own that answers every call with the words it is
// told and counts the calls that reach it; it types a key when the test asks.
class CountingEngine {
  public:
    explicit CountingEngine(const std::string& path) : path_(path) {
        listen_fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        bound_ = bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                 listen(listen_fd_, 1) == 0;
        page_fd_ = memfd_create("page", MFD_CLOEXEC);
        bound_ = bound_ && page_fd_ >= 0 && ftruncate(page_fd_, 4096) == 0;
        if (bound_) thread_ = std::thread([this] { serve(); });
    }
    ~CountingEngine() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
        close(listen_fd_);
        if (page_fd_ >= 0) close(page_fd_);
        unlink(path_.c_str());
    }
    bool bound() const { return bound_; }
    int calls(uint16_t code) {
        const std::lock_guard<std::mutex> hold(mutex_);
        return calls_[code];
    }
    void answer_with(uint16_t dx) { dx_ = dx; }
    void type(uint16_t key_word) {
        enginelink::send_message(fd_,
                                 enginelink::Writer(enginelink::Kind::typed).u16(key_word).data());
    }
    void tell_change() {
        enginelink::send_message(fd_, enginelink::Writer(enginelink::Kind::changed).data());
    }

  private:
    void serve() {
        using enginelink::Kind;
        using enginelink::Writer;
        while (!stop_ && fd_ < 0) {
            pollfd p{listen_fd_, POLLIN, 0};
            if (poll(&p, 1, 50) == 1) fd_ = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        }
        uint8_t buf[enginelink::MAX_MESSAGE];
        while (!stop_) {
            size_t length = 0;
            const enginelink::Received got = enginelink::receive_message(fd_, buf, length, 50);
            if (got == enginelink::Received::none) continue;
            if (got != enginelink::Received::message) return;
            enginelink::Reader r(buf, length);
            Kind kind{};
            uint32_t id = 0;
            r.header(kind, id);
            if (kind == Kind::hello) {
                Writer w(Kind::answer, id);
                w.u8(static_cast<uint8_t>(enginelink::Welcome::attached)).u32(1).u32(0).text("");
                enginelink::send_message(fd_, w.data(), page_fd_);
            } else if (kind == Kind::call) {
                const uint16_t code = r.u16();
                r.u16();
                r.u16();
                r.u16();
                r.u16();
                uint8_t window[512];
                const uint16_t window_length = std::min<uint16_t>(r.u16(), sizeof window);
                r.bytes(window, window_length);
                {
                    const std::lock_guard<std::mutex> hold(mutex_);
                    ++calls_[code];
                }
                // The code in AX, so that each answer shows which call it came for.
                enginelink::send_message(fd_, Writer(Kind::answer, id)
                                                  .u16(code)
                                                  .u16(dx_)
                                                  .bytes(window, window_length)
                                                  .data());
            } else if (kind == Kind::stroke) {
                enginelink::send_message(fd_, Writer(Kind::answer, id).u8(0).data());
            }
        }
    }

    std::string path_;
    int listen_fd_ = -1;
    int page_fd_ = -1;
    std::atomic<int> fd_{-1};
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<uint16_t> dx_{0};
    std::mutex mutex_;
    std::map<uint16_t, int> calls_;
    std::thread thread_;
};

// The form asks for the status on every pass of its wait and syncs after every key: each
// answers the same until the engine types a letter, which alone may arm an Auto-SPACE, so
// the engine is asked once, and again after a letter it typed or a change it told.
// Setup's link attached to a counting engine of the test's own.
class EngineLinkRoundTrips : public testing::Test {
  protected:
    testing::AssertionResult attach() {
        if (runtime.dir().empty()) return testing::AssertionFailure() << "no runtime folder";
        engine = std::make_unique<CountingEngine>(runtime.dir() + "/engine.sock");
        if (!engine->bound()) return testing::AssertionFailure() << "the engine's socket";
        std::string error;
        if (link.attach(runtime.dir() + "/engine.sock", error) !=
                enginelink::EngineLink::Attached::attached ||
            !link.install(pc, error)) {
            return testing::AssertionFailure() << error;
        }
        return testing::AssertionSuccess();
    }
    support::EngineRuntime runtime;
    std::unique_ptr<CountingEngine> engine;
    enginelink::EngineLink link;
    pcmodel::Pc pc;
};

TEST_F(EngineLinkRoundTrips, SyncAndStatusAskTheEngineAgainOnlyAfterALetterOrAChange) {
    ASSERT_TRUE(attach());

    const auto call = [&](uint16_t code) {
        machine::Registers regs{0, code, 0, 0, 0};
        link.operate(regs);
        return regs.dx;
    };
    engine->answer_with(0x0100);
    for (int pass = 0; pass < 5; ++pass) {
        EXPECT_EQ(call(ENG_GET_STATUS), 0x0100);
        EXPECT_EQ(call(ENG_SYNC), 0x0100);
    }
    EXPECT_EQ(engine->calls(ENG_GET_STATUS), 1);
    EXPECT_EQ(engine->calls(ENG_SYNC), 1);
    // Every other call goes to the engine, and what it answers then is not kept.
    for (int pass = 0; pass < 3; ++pass) call(ENG_GET_SWITCHES);
    EXPECT_EQ(engine->calls(ENG_GET_SWITCHES), 3);

    // A letter typed, still unread when the status is asked: the engine is asked again.
    engine->answer_with(0);
    engine->type(0x1265);
    ASSERT_TRUE(link.alive());
    EXPECT_EQ(call(ENG_GET_STATUS), 0);
    EXPECT_EQ(engine->calls(ENG_GET_STATUS), 2);
    EXPECT_EQ(call(ENG_SYNC), 0);
    EXPECT_EQ(call(ENG_GET_STATUS), 0);
    EXPECT_EQ(engine->calls(ENG_GET_STATUS), 2);
    EXPECT_EQ(engine->calls(ENG_SYNC), 2);
    const uint16_t head = pc.memory().read16(0x40, 0x1A);
    EXPECT_EQ(pc.memory().read16(0x40, head), 0x1265) << "the letter typed is in the buffer";

    // A letter typed elsewhere (a desktop's keyboard) comes as a change of what the panel
    // shows, which its Auto-SPACE is part of: asked again too.
    engine->tell_change();
    EXPECT_EQ(call(ENG_SYNC), 0);
    EXPECT_EQ(call(ENG_GET_STATUS), 0);
    EXPECT_EQ(engine->calls(ENG_SYNC), 3);
    EXPECT_EQ(engine->calls(ENG_GET_STATUS), 3);
}

// The settings the form reads as it starts are asked all at once after the attach, and each
// read after that is answered from them until a call that may change them.
TEST_F(EngineLinkRoundTrips, ReadsKeptUntilACallThatMayChangeThem) {
    ASSERT_TRUE(attach());
    const auto call = [&](uint16_t code, uint16_t ax = 0) {
        machine::Registers regs{ax, code, 0, 0, 0};
        link.operate(regs);
        return regs.ax;
    };
    call(ENG_ATTACH, 0x2000);
    EXPECT_EQ(engine->calls(ENG_GET_WPM), 1) << "asked with the attach";
    const uint16_t reads[] = {ENG_GET_DISPLAY, ENG_GET_WPM, ENG_GET_TONE, ENG_VERSION};
    for (int pass = 0; pass < 3; ++pass) {
        for (const uint16_t code : reads) EXPECT_EQ(call(code), code);
        // Reading into setup's buffers leaves them as they were; the engine is asked each time.
        EXPECT_EQ(call(ENG_GET_SWITCHES, 0x0300), ENG_GET_SWITCHES);
        EXPECT_EQ(call(ENG_SYNC), ENG_SYNC);
    }
    for (const uint16_t code : reads) EXPECT_EQ(engine->calls(code), 1) << code;
    EXPECT_EQ(engine->calls(ENG_GET_SWITCHES), 3);
    // Other words than the form's are another read.
    EXPECT_EQ(call(ENG_GET_WPM, 7), ENG_GET_WPM);
    EXPECT_EQ(engine->calls(ENG_GET_WPM), 2);

    // A setting set: every read goes to the engine again, once.
    call(ENG_SET_WPM, 30);
    for (int pass = 0; pass < 2; ++pass) {
        for (const uint16_t code : reads) EXPECT_EQ(call(code), code);
    }
    for (const uint16_t code : reads) EXPECT_EQ(engine->calls(code), code == ENG_GET_WPM ? 3 : 2);
}

}  // namespace
