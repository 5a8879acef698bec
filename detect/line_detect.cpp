#include "detect/line_detect.h"

#include <vector>

#include "protocol/frame.h"
#include "protocol/units.h"
#include "serial/line_time.h"

namespace tovra {

namespace {

using std::chrono::milliseconds;

// A module answers within this of the request's last byte reaching it. A module slower than
// that is not taken at a wrong setting (see TrySetting); a second, slower pass finds it.
constexpr milliseconds kAnswerMargin{25};
constexpr milliseconds kSlowAnswerMargin{1500};
// The line counts as quiet after this long without a byte...
constexpr milliseconds kQuiet{15};
// ...and a line that never goes quiet (noise, a module that chatters) is not waited for
// longer than this before the next setting is tried.
constexpr milliseconds kQuietLimit{500};

// Time for a Read All and its reply to cross the line at this setting: 23 bytes each way.
milliseconds WireTime(const LineSettings& line) {
    return std::chrono::ceil<milliseconds>(
        LineTime(2 * kSettingsFrameSize, line.baud, line.parity != Parity::None));
}

// The speeds and parities to try: the given line first, then parity none at every speed
// (9600 first), then odd, then even.
std::vector<LineSettings> Candidates(const LineSettings& first) {
    std::vector<unsigned> speeds{9600};
    for (const unsigned b : kBaudRates) {
        if (b != 9600) {
            speeds.push_back(b);
        }
    }
    std::vector<LineSettings> order{first};
    for (const Parity parity : {Parity::None, Parity::Odd, Parity::Even}) {
        for (const unsigned baud : speeds) {
            if (baud != first.baud || parity != first.parity) {
                order.push_back({baud, parity});
            }
        }
    }
    return order;
}

enum class Try { Found, Nothing, Failed };

// One setting: the line is quiet and holds nothing from earlier tries before it is
// changed, a Read All is sent, and a reply within the time the exchange takes at this
// speed is confirmed with a second Read All before the setting is believed.
Try TrySetting(ModuleSession& session, const LineSettings& line, milliseconds margin,
               std::optional<milliseconds> given, bool first_try, DetectOutcome& outcome) {
    if (!first_try) {
        // Bytes that come in now answer an earlier try: a module slower than its try.
        outcome.stray = session.SettleLine(kQuiet, kQuietLimit).heard || outcome.stray;
        if (!session.SetLine(line)) {
            return Try::Nothing;  // a speed this port cannot take
        }
    }
    const milliseconds timeout = given ? *given : WireTime(line) + margin;
    for (int confirmations = 0; confirmations < 2; ++confirmations) {
        const Reply reply = session.Request(BuildReadAllFrame(), Expect::Settings, timeout);
        switch (reply.outcome) {
            case Outcome::Settings:
                break;
            case Outcome::PortLost:
            case Outcome::SendFailed:
            case Outcome::Interrupted:
                outcome.error = DescribeFailure(reply, timeout);
                return Try::Failed;
            default:
                // Silence, or garbage from a wrong setting. A reply that only the
                // confirmation missed was late, or belonged to an earlier try.
                outcome.stray =
                    outcome.stray || confirmations > 0 || reply.outcome != Outcome::TimedOut;
                return Try::Nothing;
        }
        if (confirmations == 0) {
            // What answered may have been a late reply to an earlier try: let the line
            // settle and ask again at this setting.
            outcome.stray = session.SettleLine(kQuiet, kQuietLimit).heard || outcome.stray;
        }
    }
    return Try::Found;
}

}  // namespace

DetectOutcome DetectLine(ModuleSession& session, const LineSettings& first,
                         std::optional<milliseconds> timeout, const DetectObserver& on_try) {
    DetectOutcome outcome;
    const std::vector<LineSettings> candidates = Candidates(first);
    // A pass with the short margin first; a module that answered only after a try had
    // ended leaves a stray reply behind, and the slow pass then gives it time.
    const std::vector<milliseconds> margins =
        timeout ? std::vector<milliseconds>{*timeout}
                : std::vector<milliseconds>{kAnswerMargin, kSlowAnswerMargin};
    bool first_try = true;
    for (std::size_t pass = 0; pass < margins.size(); ++pass) {
        const milliseconds margin = margins[pass];
        outcome.stray = false;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const LineSettings& line = candidates[i];
            if (on_try) {
                on_try(DetectTry{line, i + 1, candidates.size(), pass > 0});
            }
            const Try t = TrySetting(session, line, margin, timeout, first_try, outcome);
            first_try = false;
            if (t == Try::Found) {
                outcome.line = line;
                return outcome;
            }
            if (t == Try::Failed) {
                return outcome;
            }
        }
        if (!outcome.stray) {
            break;  // silence throughout: waiting longer finds nothing either
        }
    }
    return outcome;
}

}  // namespace tovra
