// Times English-to-Spanish translation on a warm Apertium pipeline (as in a run after the warm-up)
// for a batch of short interface strings and a batch of paragraphs, against one cold
// `apertium -u eng-spa` command-line run on the same texts. Then the paragraphs of a whole 4K screen
// on one warm pipeline against split between two, and what the second pipeline's processes take.

#include "Fixtures.h"

#include "platform/apertium/ApertiumCatalogue.h"
#include "platform/apertium/ApertiumPipeline.h"
#include "platform/Translation.h"

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

using namespace korvane;
using namespace Qt::StringLiterals;

namespace {

using Responses = std::expected<QList<platform::TranslationResponse>, platform::TranslationError>;
using bench::await;
using bench::median;

// One interface string an entry. The table in main labels this batch "10 interface strings" in a
// literal of its own, so a string added or removed here means changing that label too.
const QStringList interfaceStrings{
    u"Save changes before closing?"_s,
    u"Cancel"_s,
    u"Open File…"_s,
    u"Settings"_s,
    u"Check for Updates…"_s,
    u"Quit"_s,
    u"Show translation panel"_s,
    u"Screen dimming"_s,
    u"Open at login"_s,
    u"Share anonymous usage statistics"_s,
};

// Adjacent literals join into one entry and only the commas after `_s` separate paragraphs: six
// literals, three texts, which is the count main's "3 paragraphs" label states.
const QStringList paragraphs{
    u"The meeting has been postponed until next week. Please bring all the documents you received by post, "
    u"together with a copy of your identity card, and arrive ten minutes before the time on your letter."_s,
    u"Translation on the machine keeps the text on the machine. Every paragraph is read, grouped and painted "
    u"over its original in the same colours, so the page keeps its shape while its language changes."_s,
    u"If the application does not start, check that your system is up to date and that you have enough free "
    u"space on the disk. You can also remove the settings file and open the application again."_s,
};

// Taken from nanoseconds because QElapsedTimer's own elapsed() gives whole milliseconds, too
// coarse for a short warm batch.
double milliseconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Each request's id is its text's index in the list given, as a string: "0", "1" and so on. Ids
// are unique within one call only, so the parts of a split batch each count from "0" again.
QList<platform::TranslationRequest> requestsOf(const QStringList& texts)
{
    QList<platform::TranslationRequest> requests;
    for (qsizetype i = 0; i < texts.size(); ++i)
        requests.push_back({texts[i], QString::number(i)});
    return requests;
}

// The batch on each pipeline at once, split into parts of about equal length in their order.
Responses translateSplit(const std::vector<std::shared_ptr<platform::apertium::Pipeline>>& pipelines,
                         const QStringList& texts)
{
    // Divides below, where at least one pipeline is needed too. An empty list skips that loop, so
    // it never divides by zero.
    qsizetype total = 0;
    for (const QString& text : texts)
        total += text.size();
    std::vector<QStringList> parts(pipelines.size());
    qsizetype sent = 0;
    for (const QString& text : texts) {
        // A text goes whole to the part in which its first character falls. Four texts of 100
        // characters on two pipelines: sent is 0, 100, 200, 300, and sent * 2 / 400 gives 0, 0, 1,
        // 1. The minimum matters for an empty text at the end, where sent equals total and the
        // index would be one past the last part.
        parts[std::min(pipelines.size() - 1, std::size_t(sent * qsizetype(pipelines.size()) / total))] << text;
        sent += text.size();
    }
    // Sized once and not resized afterwards, since each coroutine holds a pointer to its element.
    // An empty optional means that pipeline is still at work.
    std::vector<std::optional<Responses>> answers(pipelines.size());
    for (std::size_t i = 0; i < pipelines.size(); ++i) {
        // The lambda captures nothing and takes the pipeline and the texts by value: the lambda
        // object is gone after this statement, while its parameters live in the coroutine's frame
        // until it ends.
        [](std::shared_ptr<platform::apertium::Pipeline> pipeline, QStringList part,
           std::optional<Responses>* out) -> QCoro::Task<void> {
            // Filled on failure as on success, so a failed pipeline also ends the wait below.
            out->emplace(co_await pipeline->translate(requestsOf(part), {}));
        }(pipelines[i], parts[i], &answers[i]);
    }
    // Waits for every pipeline even when one has failed: returning earlier would destroy `answers`
    // while a coroutine still had to write into it.
    while (std::ranges::any_of(answers, [](const auto& answer) { return !answer.has_value(); }))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QList<platform::TranslationResponse> all;
    for (auto& answer : answers) {
        // The first dereference opens the optional, and the test is on the expected inside. One
        // failed part fails the whole batch, with the error of the first such pipeline in order.
        if (!*answer)
            return std::unexpected(answer->error());
        // The parts are consecutive stretches of the texts, so appending them in pipeline order
        // keeps the stretches in their original order.
        all.append(**answer);
    }
    return all;
}

// A whole 4K screen's paragraphs on one warm pipeline and split between two.
int screenBatch(int runs)
{
    QStringList texts;
    bench::screen4K(&texts);
    const auto modePath = platform::apertium::installedModePath(platform::apertium::systemModesDirectory(),
                                                                platform::Language::fromIdentifier(u"en"_s),
                                                                platform::Language::fromIdentifier(u"es"_s));
    if (!modePath) {
        std::printf("%s\n", qPrintable(modePath.error().localizedDescription));
        return 1;
    }
    std::vector<std::shared_ptr<platform::apertium::Pipeline>> pipelines;
    std::vector<double> pss;
    // One after the other, so that the first memory reading is taken with only one of the two
    // started.
    for (int i = 0; i < 2; ++i) {
        auto started = await(platform::apertium::Pipeline::start(*modePath));
        if (!started.pipeline) {
            std::printf("%s\n", qPrintable(started.failure.localizedDescription));
            return 1;
        }
        pipelines.push_back(started.pipeline);
        // Warm, as after a run: the dictionaries and rules each stage loads on its first text.
        (void)translateSplit({pipelines.back()}, texts);
        // A running total over this process's descendants: the second reading includes the first
        // pipeline. PSS divides shared pages among the processes mapping them, so adding processes
        // up doesn't count those pages twice.
        pss.push_back(bench::pssMegabytes(bench::descendants(::getpid())));
    }
    const auto timed = [&](std::size_t count) {
        const std::vector<std::shared_ptr<platform::apertium::Pipeline>> used(pipelines.begin(),
                                                                              pipelines.begin() + qsizetype(count));
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            const Responses answers = translateSplit(used, texts);
            times.push_back(milliseconds(timer));
            // -1 can't be a median of times, so it marks a failed batch or one with answers
            // missing.
            if (!answers || answers->size() != texts.size())
                return -1.0;
        }
        return median(times);
    };
    const double one = timed(1);
    const double two = timed(2);
    std::printf("\n%lld paragraphs of a 4K screen (%lld characters), median of %d (ms)\n",
                static_cast<long long>(texts.size()), static_cast<long long>(texts.join(QString()).size()), runs);
    std::printf("%14s %14s %8s %20s %20s\n", "one pipeline", "two pipelines", "ratio", "one pipeline's PSS",
                "the second's PSS");
    // The second pipeline's share is the difference of the running totals: readings of 150 and 290
    // MB would give it 140 MB.
    std::printf("%14.1f %14.1f %8.2f %17.0f MB %17.0f MB\n", one, two, two / one, pss[0], pss[1] - pss[0]);
    return 0;
}

// Blocks until the answer is there, so the temporary requests outlive the work done on them.
Responses translate(platform::TranslationSession& session, const QStringList& texts)
{
    return await(session.translations(requestsOf(texts), {}));
}

} // namespace

int main(int argc, char** argv)
{
    // Fonts, for drawing the screen whose paragraphs are translated.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // atoi gives 0 for an argument that isn't a number, which becomes 1, so the medians have at
    // least one time to work on.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

    std::printf("%-22s %6s %12s %12s %14s %8s\n", "batch", "texts", "first (ms)", "warm (ms)", "cli cold (ms)",
                "ratio");
    // std::pair deduces `const char*` for both labels despite their different lengths, which gives
    // the list one element type and lets printf take `name` as it is.
    for (const auto& [name, texts] :
         {std::pair{"10 interface strings", interfaceStrings}, std::pair{"3 paragraphs", paragraphs}}) {
        // Each batch on a translator of its own, so the first job includes starting the pipeline.
        auto session = platform::makeApertiumTranslator()->makeSession(platform::Language::fromIdentifier(u"en"_s),
                                                                       platform::Language::fromIdentifier(u"es"_s));
        QElapsedTimer timer;
        timer.start();
        const Responses first = translate(*session, texts);
        const double firstMilliseconds = milliseconds(timer);
        if (!first) {
            std::printf("%s: %s\n", name, qPrintable(first.error().localizedDescription));
            return 1;
        }

        std::vector<double> warm;
        for (int i = 0; i < runs; ++i) {
            timer.start();
            (void)translate(*session, texts);
            warm.push_back(milliseconds(timer));
        }

        std::vector<double> cold;
        // One text a line, the last one ended as well.
        const QByteArray input = texts.join(u'\n').toUtf8() + '\n';
        for (int i = 0; i < runs; ++i) {
            QProcess cli;
            timer.start();
            cli.start(u"apertium"_s, {u"-u"_s, u"eng-spa"_s});
            cli.write(input);
            // Ends the command's input. Without it the command would go on waiting for more text,
            // and waitForFinished would run into its time limit.
            cli.closeWriteChannel();
            cli.waitForFinished();
            cold.push_back(milliseconds(timer));
        }
        const double w = median(warm);
        const double c = median(cold);
        // Below 1 the warm pipeline is faster: 5 ms against 200 ms prints 0.025, hence the three
        // decimals.
        std::printf("%-22s %6lld %12.1f %12.1f %14.1f %8.3f\n", name, static_cast<long long>(texts.size()),
                    firstMilliseconds, w, c, w / c);
    }
    return screenBatch(runs);
}
