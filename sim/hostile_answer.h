#pragma once

#include <QString>

#include <functional>

struct MHD_Response;

// An answer that misbehaves on purpose, so tests can check the station's bounds on what a peer
// sends: a body that never ends (no length), one that announces and sends far more than any real
// answer, or one byte a second without end. Used by the simulator's HTTP servers.
class hostile_answer
{
public:
    enum mode { off, endless, huge, slow };

    // "off", "endless", "huge" or "slow"; false for anything else.
    static bool parse(const QString &text, mode *out);
    static QString name(mode m);

    // A libmicrohttpd response of that kind (not for `off`). `wait(ms)` sleeps and is true once the
    // server stops, which ends the body.
    static MHD_Response *create(mode m, std::function<bool(int)> wait);

    static constexpr long long huge_size = 8LL * 1024 * 1024 * 1024;
};
