/*
 * Implements the link-test command, which sends numbered messages from one module's port to
 * another's and reports loss, corruption, duplicates, order and latency. Register binds the
 * options to raw strings and flags, and Run parses them into a LinkTestPlan. Run then reads both
 * modules' settings and refuses incompatible pairs unless --force is given. It derives the
 * interval and region warnings from the first port's settings, runs RunLinkTest over one or two
 * LinkDirection entries, and summarizes their tallies. The result goes out as text or JSON, with
 * an optional per-message CSV. Fail and JsonFailure use the same Keys and Ends, so failures carry
 * the same fields as a normal report.
 */
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/commands/command_options.h"
#include "cli/commands/json_output.h"
#include "cli/commands/pair_report.h"
#include "cli/commands/region_option.h"
#include "cli/framework/cli.h"
#include "cli/framework/command.h"
#include "cli/framework/usage_error.h"
#include "linktest/link_test_run.h"
#include "protocol/units.h"
#include "radio/module_radio.h"
#include "radio/test_message.h"
#include "serial/line_time.h"
#include "settings/byte_text.h"
#include "settings/pair_check.h"
#include "settings/values.h"
#include "sources/settings_source.h"

namespace tovra::cli {

namespace {

using std::chrono::duration;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// What the default interval adds to a message's time on its way: a quarter of its time
// on air, at least this much, so that the radio is free again before the next one.
constexpr milliseconds kLeastMargin{20};

// Formats milliseconds with one decimal for text and CSV, e.g. 12.345 becomes "12.3".
std::string Ms(double ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", ms);
    return buf;
}

// Rounds to three decimals for JSON, e.g. 12.34567 becomes 12.346.
double Rounded(double ms) {
    return std::round(ms * 1000.0) / 1000.0;
}

// Yields JSON null when nothing arrived, so the latency_ms key is still present.
nlohmann::ordered_json LatencyJson(const std::optional<radio::LatencyFigures>& l) {
    if (!l) {
        return nullptr;
    }
    return {{"min", Rounded(l->min_ms)},
            {"median", Rounded(l->median_ms)},
            {"p95", Rounded(l->p95_ms)},
            {"max", Rounded(l->max_ms)}};
}

// ordered_json keeps this key order. Run uses it for the combined summary and for each direction.
nlohmann::ordered_json CountsJson(const radio::LinkSummary& s) {
    return {{"sent", s.sent},
            {"received", s.received},
            {"lost", s.lost},
            {"corrupted", s.corrupted},
            {"duplicated", s.duplicated},
            {"out_of_order", s.out_of_order},
            {"longest_loss_run", s.longest_loss_run},
            {"latency_ms", LatencyJson(s.latency)}};
}

// Builds two lines: the counts with loss as a percentage, then the latency figures, with the time
// on air appended when it is known.
std::string SummaryText(const radio::LinkSummary& s, std::optional<double> on_air_ms) {
    std::string text = "sent " + std::to_string(s.sent) + ", received " +
                       std::to_string(s.received) + ", lost " + std::to_string(s.lost) + " (" +
                       Ms(s.LossPercent()) + " %), corrupted " + std::to_string(s.corrupted) +
                       ", duplicated " + std::to_string(s.duplicated) + ", out of order " +
                       std::to_string(s.out_of_order) + ", longest loss run " +
                       std::to_string(s.longest_loss_run) + "\n";
    text += "latency: ";
    if (s.latency) {
        text += "min " + Ms(s.latency->min_ms) + " ms, median " + Ms(s.latency->median_ms) +
                " ms, p95 " + Ms(s.latency->p95_ms) + " ms, max " + Ms(s.latency->max_ms) + " ms";
    } else {
        text += "none, nothing arrived";
    }
    if (on_air_ms) {
        text += " (time on air " + Ms(*on_air_ms) + " ms)";
    }
    return text + "\n";
}

class LinkTestCommand : public Command {
  public:
    // The ports can come positionally or through --port, so --port is made optional here. Run
    // enforces the exact count of two.
    CLI::App* Register(CLI::App& app) override {
        CLI::App* sub = app.add_subcommand(
            "link-test",
            "Send numbered messages from one module to another and count what arrives: loss, "
            "corruption, duplicates, order, latency beside the time on air");
        sub->add_option("PORTS", positional_ports_,
                        "The two ports, the sender first (or each with --port)")
            ->type_name("PORT")
            ->expected(0, 2);
        ports_.Add(*sub, true);
        // get_option throws if ports_.Add has not registered --port, so this call must come after
        // that one.
        sub->get_option("--port")->required(false)->description(
            "The sender's port, then the receiver's (device path, link, COMn, "
            "rfc2217://HOST:PORT or socket://HOST:PORT)");
        // Numeric options stay strings until Run, where ParseInteger and ParseNumber apply their
        // ranges.
        sub->add_option("--count", count_, "Messages to send each way")
            ->type_name("N")
            ->capture_default_str();
        sub->add_option("--size", size_, "Bytes in each message: 9 ... 255")
            ->type_name("BYTES")
            ->capture_default_str();
        sub->add_option("--interval", interval_,
                        "Milliseconds from one message to the next (default: the message's "
                        "time on the module's UART and on the air, plus a quarter of the "
                        "latter, at least 20 ms)")
            ->type_name("MS");
        sub->add_flag("--both-ways", both_ways_,
                      "Then the other way round, from the second port to the first");
        sub->add_option("--max-loss", max_loss_,
                        "The most loss, in percent, that still passes (exit 0)")
            ->type_name("PERCENT")
            ->capture_default_str();
        sub->add_option("--csv", csv_,
                        "Write one row per message: sequence, sent at, received at, latency "
                        "in ms, state")
            ->type_name("FILE");
        sub->add_flag("--force", force_,
                      "Send even when the modules cannot hear each other (different frequency, "
                      "spreading factor, bandwidth or net id)");
        region_.Add(*sub);
        return sub;
    }

    // The steps run in order: CSV file, settings read, pair check, interval, then sending. A bad
    // CSV path or an incompatible pair therefore ends the run before any message goes out.
    int Run(RunContext& ctx) override {
        // Mixing both forms is refused outright rather than merging the lists.
        if (!positional_ports_.empty() && !ports_.ports.empty()) {
            throw UsageError(
                "link-test: give the two ports either as arguments or each with --port, not "
                "both");
        }
        // Positional ports are copied into ports_, so Check and Ends see them like --port values.
        if (ports_.ports.empty()) {
            ports_.ports = positional_ports_;
        }
        const CheckedPortOptions ports = Check(ports_);
        if (ports.ports.size() != 2) {
            throw UsageError(
                "link-test: takes two ports, the sender first: link-test PORT PORT or "
                "--port PORT --port PORT (got " +
                std::to_string(ports.ports.size()) + ")");
        }
        LinkTestPlan plan;
        // Between 1 and 65536 messages per direction.
        plan.count = static_cast<std::size_t>(ParseInteger(count_, 1, 65536, "--count"));
        plan.size = static_cast<std::size_t>(
            ParseInteger(size_, radio::kSmallestMessage, radio::kLargestMessage, "--size"));
        const double max_loss = ParseNumber(max_loss_, 0.0, 100.0, "--max-loss");
        // A fixed interval, or zero for the default worked out from the modules' settings.
        const nanoseconds fixed_interval =
            interval_.empty()
                ? nanoseconds{0}
                : nanoseconds(milliseconds(ParseInteger(interval_, 1, 3600000, "--interval")));
        const radio::Region* region = region_.Resolve();
        plan.line = ports.line;
        plan.linger = ports.timeout;
        std::optional<std::ofstream> csv;
        if (!csv_.empty()) {
            // Opened before anything is read or sent, so an unwritable path fails at once.
            csv.emplace(csv_);
            if (!*csv) {
                throw UsageError("--csv: cannot write " + csv_);
            }
        }

        // The pair check first: modules that cannot hear each other get nothing.
        std::vector<PairSource> read;
        const SourceReading reading{
            {ports.line, ports.timeout, ports.trace}, ctx.console, ctx.stop};
        // Any SourceTrouble on either port ends the run with no time on air, since no settings are
        // known yet.
        try {
            for (const std::string& port : ports.ports) {
                read.push_back({port, true, ReadPortSettings(port, reading), {}});
            }
        } catch (const SourceTrouble& e) {
            return Fail(ctx, ports.json, e.what(), std::nullopt, e.Hint());
        }
        // read holds exactly two entries here, because the port count was checked above.
        const PairVerdict verdict =
            CheckPair({{read[0].recorded.settings, read[0].recorded.fields},
                       {read[1].recorded.settings, read[1].recorded.fields}});
        const ModuleSettings& a = read[0].recorded.settings;
        // Time on air comes from the first port's settings and is also used for the reverse
        // direction with --both-ways.
        const auto on_air = radio::ModuleTimeOnAir(a, static_cast<unsigned>(plan.size));
        const std::optional<double> on_air_ms =
            on_air ? std::optional<double>(duration<double, std::milli>(*on_air).count())
                   : std::nullopt;
        // Without --force an incompatible pair is a failure. With it, the reason becomes a warning
        // and the test proceeds.
        if (!verdict.Compatible()) {
            const std::string why = Sentence(read, verdict);
            if (!force_) {
                return Fail(ctx, ports.json, why + " Nothing was sent (--force sends anyway).",
                            on_air_ms);
            }
            ctx.console.Error("warning: " + why + " Sending anyway (--force).");
        }
        // A positive fixed interval wins; zero means the value Interval derives.
        plan.interval =
            fixed_interval.count() > 0 ? fixed_interval : Interval(a, plan.size, on_air);
        RegionWarnings warnings(region, read.size());
        for (const PairSource& source : read) {
            warnings.Check(source.name, source.recorded.settings);
        }
        if (on_air_ms) {
            // Each sender sends the whole count: the first port, and with --both-ways both.
            const radio::SenderTraffic traffic{plan.count, *on_air_ms,
                                               duration<double, std::milli>(plan.interval).count()};
            // Checks one sender, or both ports with --both-ways.
            for (std::size_t i = 0; i < (both_ways_ ? read.size() : 1); ++i) {
                warnings.CheckTraffic(read[i].name, read[i].recorded.settings, traffic);
            }
        }
        warnings.Print(ctx.console);

        std::vector<LinkDirection> directions;
        directions.push_back({ports.ports[0], ports.ports[1], {}, {}});
        if (both_ways_) {
            directions.push_back({ports.ports[1], ports.ports[0], {}, {}});
        }
        if (!ports.json) {
            ctx.console.Out("Link test: " + std::to_string(plan.count) + " messages of " +
                            std::to_string(plan.size) + " bytes every " +
                            Ms(duration<double, std::milli>(plan.interval).count()) + " ms" +
                            (on_air_ms ? ", " + Ms(*on_air_ms) + " ms on the air each" : "") +
                            "\n");
        }
        // For example, --count 20 with --both-ways gives 40.
        const std::size_t total = plan.count * directions.size();
        std::size_t done = 0;
        // done counts callback calls across all directions, so the status shows overall progress
        // against total. The received figure is that direction's own.
        const bool ran = RunLinkTest(plan, directions, ctx.stop, [&](const LinkDirection& d) {
            ++done;
            const radio::LinkSummary s = d.tally.Summary();
            ctx.console.Status(d.from + " -> " + d.to + ": sent " + std::to_string(done) + "/" +
                               std::to_string(total) + ", received " + std::to_string(s.received));
        });
        // Clears the status line before the report is printed.
        ctx.console.Status("");
        std::string error;
        // If more than one direction failed, the last one's error is kept.
        for (const LinkDirection& d : directions) {
            if (!d.error.empty()) {
                error = d.error;
            }
        }
        if (csv) {
            WriteCsv(*csv, directions);
            // close flushes the stream, so fail() afterwards also covers buffered writes. A CSV
            // error only fills an empty error.
            csv->close();
            if (csv->fail() && error.empty()) {
                error = "--csv: could not write all of " + Printable(csv_) +
                        " (a full disk?); the counts are below";
            }
        }
        std::vector<const radio::LinkTally*> tallies;
        for (const LinkDirection& d : directions) {
            tallies.push_back(&d.tally);
        }
        const radio::LinkSummary summary = radio::Summarize(tallies);
        // A run that failed before sending anything gets the failure form, without counts.
        if (!ran && summary.sent == 0) {
            return Fail(ctx, ports.json, error, on_air_ms);
        }
        // Only the first matching condition applies: a stop, then nothing received, then loss
        // above --max-loss. The test is strict, so with the default 10 a loss of exactly 10.0 %
        // passes and 12.5 % fails.
        if (error.empty() && ctx.stop.Requested()) {
            error = "stopped after " + std::to_string(summary.sent) + " of " +
                    std::to_string(total) + " messages; the counts so far";
        } else if (error.empty() && summary.received == 0) {
            // Not even a corrupted message: the receiver may have heard nothing at all.
            error = "nothing arrived" + (summary.corrupted == 0 ? NoAirHint(ports.ports) : "");
        } else if (error.empty() && summary.LossPercent() > max_loss) {
            error = "lost " + Ms(summary.LossPercent()) + " % of the messages, more than " +
                    Ms(max_loss) + " %";
        }
        // The JSON holds from and to first, then the combined counts and time on air. A directions
        // array appears only with --both-ways, and error is null when empty.
        if (ports.json) {
            nlohmann::ordered_json j = Ends();
            j.update(CountsJson(summary));
            j["time_on_air_ms"] = on_air_ms ? nlohmann::ordered_json(Rounded(*on_air_ms)) : nullptr;
            if (both_ways_) {
                nlohmann::ordered_json list = nlohmann::ordered_json::array();
                for (const LinkDirection& d : directions) {
                    nlohmann::ordered_json one{{"from", d.from}, {"to", d.to}};
                    one.update(CountsJson(d.tally.Summary()));
                    list.push_back(one);
                }
                j["directions"] = list;
            }
            j["error"] = OrNull(error);
            ctx.console.Out(JsonDocument(j));
        } else {
            // One block per direction, plus a combined block when there are two.
            std::string text;
            for (const LinkDirection& d : directions) {
                text += d.from + " -> " + d.to + ":\n" + SummaryText(d.tally.Summary(), on_air_ms);
            }
            if (directions.size() > 1) {
                text += "both ways:\n" + SummaryText(summary, on_air_ms);
            }
            ctx.console.Out(text);
            if (!error.empty()) {
                ctx.console.Error(error);
            }
        }
        // Any error, including excess loss or a stop, gives kExitDevice.
        return error.empty() ? kExitOk : kExitDevice;
    }

    // Used for failures reported outside Run. from and to are overlaid from whatever ports_ holds
    // at that point.
    std::string JsonFailure(const std::string& error) const override {
        nlohmann::ordered_json j = FailureJson(Keys(), error);
        j.update(Ends());
        return JsonDocument(j);
    }

  private:
    // The first port sends, the second receives (and the other way round with --both-ways).
    static std::vector<std::string> Keys() {
        return {"from",          "to",         "sent",         "received",         "lost",
                "corrupted",     "duplicated", "out_of_order", "longest_loss_run", "latency_ms",
                "time_on_air_ms"};
    }
    // from and to are null unless ports_ holds exactly two ports. That is true after Run copies
    // the positionals, but not before.
    nlohmann::ordered_json Ends() const {
        const bool two = ports_.ports.size() == 2;
        return {{"from", two ? nlohmann::ordered_json(ports_.ports[0]) : nullptr},
                {"to", two ? nlohmann::ordered_json(ports_.ports[1]) : nullptr}};
    }

    // The JSON goes to standard output only when asked for. The error and hint always go to the
    // error console, and the result is always kExitDevice.
    int Fail(RunContext& ctx, bool json, const std::string& error, std::optional<double> on_air_ms,
             const std::string& hint = {}) const {
        if (json) {
            nlohmann::ordered_json j = FailureJson(Keys(), error);
            j.update(Ends());
            if (on_air_ms) {
                j["time_on_air_ms"] = Rounded(*on_air_ms);
            }
            ctx.console.Out(JsonDocument(j));
        }
        ctx.console.Error(error);
        ctx.console.Err(hint);
        return kExitDevice;
    }

    // Simulated modules (pseudo-terminals) hear each other only on a shared air; two
    // started without one hear nothing, which looks like a broken link.
    static std::string NoAirHint(const std::vector<std::string>& ports) {
        // The hint is given only when every port resolves to a /dev/pts/ path. A port that fails
        // to resolve, or any other path, yields an empty hint.
        for (const std::string& port : ports) {
            std::error_code ec;
            const std::string real = std::filesystem::canonical(port, ec).string();
            if (ec || real.rfind("/dev/pts/", 0) != 0) {
                return "";
            }
        }
        return "; both ports are simulated modules, which hear each other only on a shared "
               "air: start each with tovra-rf simulate --air DIR, the same DIR for both";
    }

    // Example: 100 ms on air gives uart + 100 + 25 ms, since a quarter exceeds 20. With 40 ms on
    // air it gives uart + 40 + 20 ms. An unknown time on air counts as zero, leaving uart + 20 ms.
    static nanoseconds Interval(const ModuleSettings& a, std::size_t size,
                                std::optional<nanoseconds> on_air) {
        // The message crosses the module's UART first.
        const nanoseconds uart =
            LineTime(size, BaudFromMcuBaudCode(a.McuBaudCode).value_or(0), a.McuParity != 0);
        const nanoseconds air = on_air.value_or(nanoseconds{});
        return uart + air + std::max<nanoseconds>(air / 4, kLeastMargin);
    }

    // A field as RFC 4180 writes it: quoted, quotes doubled, when it holds a comma, a quote
    // or a line break (a port name may hold any of them).
    static std::string CsvField(const std::string& text) {
        // A field without special characters passes through as is. The text a"b,c becomes
        // "a""b,c".
        if (text.find_first_of(",\"\r\n") == std::string::npos) {
            return text;
        }
        std::string quoted = "\"";
        for (const char c : text) {
            quoted += c;
            if (c == '"') {
                quoted += '"';
            }
        }
        return quoted + '"';
    }

    // Writes one header, then a row per message for each direction in tally order. Lost messages
    // leave received_at_ms and latency_ms empty. out_of_order is reported in preference to
    // duplicated when both apply.
    static void WriteCsv(std::ofstream& csv, const std::vector<LinkDirection>& directions) {
        csv << "from,to,sequence,sent_at_ms,received_at_ms,latency_ms,state\n";
        for (const LinkDirection& d : directions) {
            for (const auto& m : d.tally.Messages()) {
                const double sent = duration<double, std::milli>(m.sent_at).count();
                csv << CsvField(d.from) << ',' << CsvField(d.to) << ',' << m.sequence << ','
                    << Ms(sent) << ',';
                if (m.heard_at) {
                    const double heard = duration<double, std::milli>(*m.heard_at).count();
                    csv << Ms(heard) << ',' << Ms(heard - sent) << ','
                        << (m.out_of_order ? "out_of_order"
                            : m.copies > 1 ? "duplicated"
                                           : "received");
                } else {
                    csv << ",,lost";
                }
                csv << '\n';
            }
        }
    }

    // Raw option values, filled by CLI11 during parsing and read only in Run.
    std::vector<std::string> positional_ports_;
    PortOptions ports_;
    RegionOption region_;
    // The defaults, 20 messages of 16 bytes with 10 % allowed loss, also appear in the help
    // through capture_default_str.
    std::string count_ = "20";
    std::string size_ = "16";
    // Empty means the interval is derived from the modules' settings.
    std::string interval_;
    bool both_ways_ = false;
    std::string max_loss_ = "10";
    std::string csv_;
    bool force_ = false;
};

}  // namespace

// Gives the command framework a fresh command object, with all options at their defaults.
std::unique_ptr<Command> MakeLinkTestCommand() {
    return std::make_unique<LinkTestCommand>();
}

}  // namespace tovra::cli
