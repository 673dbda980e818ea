// Latency from a game-controller button to its command frame at the gimbal's TCP socket, through the
// whole program path: SDL event thread, queued hand-over to the GUI thread, mapping look-up in
// "joystick.ini", controller, command framing and the TCP link. The gimbal side is a plain blocking
// socket on 127.0.10.2 in a thread of its own that stamps each frame as it arrives. The same run
// also measures a controller call made directly in the GUI thread, so the share of the input path
// shows as a ratio.
#include "app_settings.h"
#include "auto_connections.h"
#include "gimbal_control.h"
#include "station_state.h"
#include "joystick_betop.h"
#include "sdl_event.h"
#include "tervane.h"
#include "view.h"
#include "basic_view.h"

#include <varnak/device_codes.h>
#include <varnak/gimbal_settings.h>
#include <varnak/tcp.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>

#include <SDL.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
using clock_type = std::chrono::steady_clock;

std::atomic<long long> last_arrival_ns{0};
std::atomic<int> frames_seen{0};

long long now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now().time_since_epoch()).count();
}

// Accepts the station and stamps every 24-byte frame on arrival.
void gimbal_socket(int listener)
{
    const int client = accept(listener, nullptr, nullptr);
    if (client < 0)
        return;
    unsigned char buffer[4096];
    int pending = 0;
    for (;;) {
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        const long long stamp = now_ns();
        pending += int(n);
        while (pending >= 24) {
            pending -= 24;
            last_arrival_ns.store(stamp);
            frames_seen.fetch_add(1);
            // Wakes the GUI thread that waits for this frame.
            QMetaObject::invokeMethod(qApp, [] {}, Qt::QueuedConnection);
        }
    }
    close(client);
}

// Runs the GUI event loop until `done` holds or 2 s passed. The GUI thread sleeps between events as in
// the program: processEvents() with a time limit drops WaitForMoreEvents and would spin, taking a core
// from the SDL and link threads on a two-core machine. The timer only bounds the wait.
template <typename F> bool wait_until_ms(F done, int ms)
{
    QElapsedTimer waited;
    waited.start();
    QTimer bound;
    bound.start(100);
    while (!done()) {
        if (waited.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

template <typename F> bool wait_until(F done)
{
    return wait_until_ms(done, 2000);
}

// CPU seconds (user + system) of every thread of this process, keyed by "name/tid".
std::map<std::string, double> thread_cpu_seconds()
{
    std::map<std::string, double> result;
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const QString &tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const int open = line.indexOf('('), close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (open < 0 || close < 0 || fields.size() < 13)
            continue;
        const std::string name = line.mid(open + 1, close - open - 1).toStdString() + "/" + tid.toStdString();
        result[name] = (fields.at(11).toDouble() + fields.at(12).toDouble()) / tick;
    }
    return result;
}

struct summary
{
    double median, p90, p99, max;
};

summary summarise(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    auto at = [&](double q) { return values[std::min(values.size() - 1, size_t(q * double(values.size())))]; };
    return {at(0.5), at(0.9), at(0.99), values.back()};
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_VIDEODRIVER", "dummy");
    const int presses = argc > 1 ? std::max(10, atoi(argv[1])) : 500;
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg)
            fprintf(stderr, "%s\n", qPrintable(text));
    });

    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(2000);
    inet_pton(AF_INET, "127.0.10.2", &address.sin_addr);
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(listener, 1) != 0) {
        perror("gimbal socket on 127.0.10.2:2000");
        return 1;
    }
    std::thread gimbal(gimbal_socket, listener);

    write_default_settings();

    int status = 0;
    {
        tervane window;
        station_state *state = window.controller->state();
        state->set_connection_mode(1);
        state->set_camera_type(camera_type_unknown);
        state->set_direct({QStringLiteral("127.0.10.2"), QStringLiteral("2000"), QStringLiteral("127.0.10.2")});
        window.resize(1000, 700);
        window.show();
        // The face of a connected station (the live view large) without a stream: the window decides its
        // face from these two flags on every paint, and a view area shown against them makes it repaint
        // without end. No decode thread is started.
        state->set_video_connected(true);
        window.connections->auto_connect_on = 1;
        window.view_area->sub_views[0]->open();
        window.view_area->update_layout_view(0);
        window.update();
        window.controller->reset_ip();
        joystick_betop *handler = window.input_thread->joystick;
        QSignalSpy names(handler, &joystick_betop::send_input_name);
        // Stamps along the way: the SDL thread hands the input over, the GUI thread takes it.
        std::atomic<long long> handed_over{0};
        long long taken = 0;
        QObject::connect(handler, &joystick_betop::input_sig, handler,
                         [&](QString, int, bool) { handed_over.store(now_ns()); }, Qt::DirectConnection);
        QObject::connect(handler, &joystick_betop::send_input_name, handler, [&](QString) { taken = now_ns(); });

        SDL_Joystick *pad = nullptr;
        if (!window.input_thread->wait_ready(10000)
            || !wait_until_ms([&] { return window.controller->gimbal_settings->tcp_link->getIsConnected(); }, 10000)) {
            fprintf(stderr, "no SDL or no link\n");
            status = 1;
        } else {
            const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 12, 1);
            const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(index);
            pad = SDL_JoystickOpen(index);
            if (!pad || !wait_until([&] { return handler->open_instance.load() == instance; })) {
                fprintf(stderr, "virtual controller not opened: %s\n", SDL_GetError());
                status = 1;
            }
        }

        std::vector<double> input_path;
        std::vector<double> sdl_part;
        std::vector<double> queue_part;
        std::vector<double> action_part;
        std::vector<double> direct_call;
        for (int i = 0; status == 0 && i < presses; ++i) {
            // Button04 is "one_key_center": one frame per press, nothing on release.
            int before = frames_seen.load();
            const long long start = now_ns();
            SDL_JoystickSetVirtualButton(pad, 3, 1);
            if (!wait_until([&] { return frames_seen.load() > before; })) {
                fprintf(stderr, "press %d: no frame\n", i);
                status = 1;
                break;
            }
            input_path.push_back(double(last_arrival_ns.load() - start) / 1e6);
            sdl_part.push_back(double(handed_over.load() - start) / 1e6);
            queue_part.push_back(double(taken - handed_over.load()) / 1e6);
            action_part.push_back(double(last_arrival_ns.load() - taken) / 1e6);
            const int inputs = names.count();
            SDL_JoystickSetVirtualButton(pad, 3, 0);
            wait_until([&] { return names.count() > inputs; });

            before = frames_seen.load();
            const long long direct_start = now_ns();
            window.controller->go_back();
            if (!wait_until([&] { return frames_seen.load() > before; })) {
                status = 1;
                break;
            }
            direct_call.push_back(double(last_arrival_ns.load() - direct_start) / 1e6);
        }

        if (status == 0) {
            const summary in = summarise(input_path);
            const summary direct = summarise(direct_call);
            printf("presses: %d\n", presses);
            printf("button -> frame at gimbal socket (ms): median %.3f  p90 %.3f  p99 %.3f  max %.3f\n", in.median,
                   in.p90, in.p99, in.max);
            const summary sdl = summarise(sdl_part);
            const summary queue = summarise(queue_part);
            const summary action = summarise(action_part);
            printf("  of which SDL thread picks it up:      median %.3f  p90 %.3f\n", sdl.median, sdl.p90);
            printf("  of which queued hand-over to GUI:     median %.3f  p90 %.3f\n", queue.median, queue.p90);
            printf("  of which look-up, action and link:    median %.3f  p90 %.3f\n", action.median, action.p90);
            printf("controller call -> frame (ms):        median %.3f  p90 %.3f  p99 %.3f  max %.3f\n", direct.median,
                   direct.p90, direct.p99, direct.max);
            printf("ratio of medians (input path / direct call): %.1f\n", in.median / std::max(direct.median, 1e-6));
            printf("target median <= 1 ms: %s\n", in.median <= 1.0 ? "met" : "missed");
        }
        if (status == 0) {
            // What each thread costs while a controller is open and nobody touches it: 5 s of an idle window.
            const std::map<std::string, double> before = thread_cpu_seconds();
            QElapsedTimer idle;
            idle.start();
            wait_until_ms([] { return false; }, 5000);
            const std::map<std::string, double> after = thread_cpu_seconds();
            const double seconds = double(idle.elapsed()) / 1000.0;
            printf("idle with a controller open, %% of one core per thread:");
            for (const auto &[name, cpu] : after) {
                const auto was = before.find(name);
                const double share = 100.0 * (cpu - (was == before.end() ? 0.0 : was->second)) / seconds;
                if (share >= 0.05)
                    printf("  %s %.1f", name.c_str(), share);
            }
            printf("\n");
        }
        if (pad) {
            SDL_JoystickClose(pad);
            SDL_JoystickDetachVirtual(0);
        }
    }
    shutdown(listener, SHUT_RDWR);
    close(listener);
    gimbal.detach();
    return status;
}
