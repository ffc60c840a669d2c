#include "support/QtPrinting.h"
#include "platform/Translation.h"

#include "reading/TranslationTaskHost.h"

#include "support/AsyncTesting.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <set>
#include <sstream>

using namespace korvane::platform;
using korvane::testing::runUntil;
using korvane::testing::start;
using namespace Qt::StringLiterals;

namespace {

using Responses = std::expected<QList<TranslationResponse>, TranslationError>;

struct ProcessEntry
{
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
    char state = '?';
};

std::vector<ProcessEntry> processTable()
{
    std::vector<ProcessEntry> entries;
    for (const QString& name : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool numeric = false;
        name.toInt(&numeric);
        if (!numeric)
            continue;
        std::ifstream stat(u"/proc/%1/stat"_s.arg(name).toStdString());
        std::string line;
        if (!std::getline(stat, line))
            continue; // ended meanwhile
        // "pid (command) state parent group …"; the command may hold spaces and parentheses.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        ProcessEntry entry;
        entry.pid = name.toInt();
        rest >> entry.state >> entry.parent >> entry.group;
        entries.push_back(entry);
    }
    return entries;
}

bool isLive(const ProcessEntry& entry)
{
    return entry.state != 'Z' && entry.state != 'X';
}

// This test's own live child processes: the pipelines' process-group leaders.
std::set<pid_t> liveChildren()
{
    std::set<pid_t> children;
    for (const auto& entry : processTable())
        if (entry.parent == ::getpid() && isLive(entry))
            children.insert(entry.pid);
    return children;
}

int liveMembers(pid_t group)
{
    int count = 0;
    for (const auto& entry : processTable())
        count += entry.group == group && isLive(entry);
    return count;
}

// The stages of a pipeline, the processes of its group other than the shell that joins them, in
// the order the shell started them.
std::vector<pid_t> stagesOf(pid_t group)
{
    std::vector<pid_t> stages;
    for (const auto& entry : processTable())
        if (entry.group == group && entry.pid != group && isLive(entry))
            stages.push_back(entry.pid);
    std::sort(stages.begin(), stages.end());
    return stages;
}

Responses await(QCoro::Task<Responses> task)
{
    auto result = start(std::move(task));
    EXPECT_TRUE(runUntil([&] { return result->has_value(); }, std::chrono::seconds(60)));
    return result->has_value() ? **result : Responses(std::unexpected(TranslationError{}));
}

QList<TranslationRequest> requestsOf(const QStringList& texts)
{
    QList<TranslationRequest> requests;
    for (qsizetype i = 0; i < texts.size(); ++i)
        requests.push_back({texts[i], QString::number(i)});
    return requests;
}

// The texts of the responses, checked to have come back one per request in request order.
QStringList answersInOrder(const Responses& responses, qsizetype count)
{
    EXPECT_TRUE(responses.has_value()) << responses.error().localizedDescription.toStdString();
    if (!responses)
        return {};
    EXPECT_EQ(responses->size(), count);
    QStringList texts;
    for (qsizetype i = 0; i < responses->size(); ++i) {
        EXPECT_EQ((*responses)[i].clientIdentifier, QString::number(i));
        texts << (*responses)[i].targetText;
    }
    return texts;
}

// A translator whose modes folder holds one pair, `mode`, run by the shell pipeline `pipeline`.
std::shared_ptr<Translator> translatorWithPipeline(const QTemporaryDir& modes, const QString& mode,
                                                   const QByteArray& pipeline)
{
    QFile file(modes.filePath(mode + u".mode"_s));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pipeline + '\n');
    ApertiumOptions options;
    options.modesDirectory = modes.path();
    return makeApertiumTranslator(options);
}

Language english()
{
    return Language::fromIdentifier(u"en"_s);
}

Language spanish()
{
    return Language::fromIdentifier(u"es"_s);
}

const QStringList threeTexts{u"Hello world."_s, u"The house is red."_s, u"Please bring all documents."_s};

void expectSpanishOfThreeTexts(const QStringList& answers)
{
    ASSERT_EQ(answers.size(), 3);
    EXPECT_TRUE(answers[0].contains(u"Hola"_s)) << answers[0].toStdString();
    EXPECT_TRUE(answers[1].contains(u"casa"_s) && answers[1].contains(u"roja"_s)) << answers[1].toStdString();
    EXPECT_TRUE(answers[2].contains(u"documentos"_s)) << answers[2].toStdString();
    EXPECT_FALSE(answers[2].contains(u"  "_s)) << answers[2].toStdString();
    EXPECT_TRUE(answers[0].endsWith(u'.')); // its own full stop, not the one added for Apertium
}

class ApertiumTranslator : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto status = start(makeApertiumTranslator()->status(english(), spanish()));
        ASSERT_TRUE(runUntil([&] { return status->has_value(); }));
        if (**status != LanguageAvailabilityStatus::installed)
            GTEST_SKIP() << "apertium-eng-spa is not installed";
    }
};

} // namespace

TEST_F(ApertiumTranslator, TranslatesEnglishToSpanishInOrderTwiceOnOneWarmPipeline)
{
    auto session = makeApertiumTranslator()->makeSession(english(), spanish());
    expectSpanishOfThreeTexts(answersInOrder(await(session->translations(requestsOf(threeTexts), {})), 3));
    const auto pipelines = liveChildren();
    EXPECT_EQ(pipelines.size(), 1u);

    expectSpanishOfThreeTexts(answersInOrder(await(session->translations(requestsOf(threeTexts), {})), 3));
    EXPECT_EQ(liveChildren(), pipelines);
}

// After a quiet while only the direction used last stays warm: the other one's processes end, and
// the kept one still answers.
TEST_F(ApertiumTranslator, RelaxingKeepsOnlyThePipelineUsedLast)
{
    const auto translator = makeApertiumTranslator();
    auto toEnglish = translator->makeSession(spanish(), english());
    auto toSpanish = translator->makeSession(english(), spanish());
    const QStringList spanishTexts{u"La casa es roja."_s};
    ASSERT_EQ(answersInOrder(await(toEnglish->translations(requestsOf(spanishTexts), {})), 1).size(), 1);
    expectSpanishOfThreeTexts(answersInOrder(await(toSpanish->translations(requestsOf(threeTexts), {})), 3));
    EXPECT_EQ(translator->warmPipelines(), 2);
    EXPECT_EQ(liveChildren().size(), 2u);

    translator->relax();
    EXPECT_EQ(translator->warmPipelines(), 1);
    ASSERT_TRUE(runUntil([&] { return liveChildren().size() == 1u; }));
    const auto kept = liveChildren();
    expectSpanishOfThreeTexts(answersInOrder(await(toSpanish->translations(requestsOf(threeTexts), {})), 3));
    EXPECT_EQ(liveChildren(), kept) << "English → Spanish was used last and stayed warm";
}

TEST_F(ApertiumTranslator, ConcurrentJobsNeverShareAPipeline)
{
    auto session = makeApertiumTranslator()->makeSession(english(), spanish());
    expectSpanishOfThreeTexts(answersInOrder(await(session->translations(requestsOf(threeTexts), {})), 3));
    // One job takes the warm pipeline; the other must not write into it.
    const QStringList other{u"Good morning."_s, u"The car is blue."_s};
    auto first = start(session->translations(requestsOf(threeTexts), {}));
    auto second = start(session->translations(requestsOf(other), {}));
    ASSERT_TRUE(runUntil([&] { return first->has_value() && second->has_value(); }, std::chrono::seconds(60)));

    expectSpanishOfThreeTexts(answersInOrder(**first, 3));
    const QStringList answers = answersInOrder(**second, 2);
    ASSERT_EQ(answers.size(), 2);
    EXPECT_TRUE(answers[0].contains(u"Buenos"_s)) << answers[0].toStdString();
    EXPECT_TRUE(answers[1].contains(u"coche"_s) || answers[1].contains(u"azul"_s)) << answers[1].toStdString();
    EXPECT_EQ(liveChildren().size(), 1u); // one warm pipeline kept for the pair
}

// A button's one-word label keeps its word meaning: "No" is the answer, not the abbreviation of
// "number" that a full stop glued to it would make.
TEST_F(ApertiumTranslator, OneWordLabelsAreTranslatedAsWords)
{
    auto session = makeApertiumTranslator()->makeSession(english(), spanish());
    const auto answers =
        answersInOrder(await(session->translations(requestsOf({u"No"_s, u"Yes"_s, u"I said no"_s, u"Save"_s}), {})), 4);
    ASSERT_EQ(answers.size(), 4);
    EXPECT_EQ(answers[0], u"No"_s);
    EXPECT_EQ(answers[1], u"S\u00ED"_s);
    EXPECT_EQ(answers[2].trimmed(), u"Dije no"_s); // Apertium puts a blank before a moved subject
    EXPECT_FALSE(answers[3].endsWith(u'.')) << answers[3].toStdString();
}

// A question translated into Spanish opens with "¿", which Apertium's generator leaves out, and no
// line of a translation starts with the blank it leaves instead.
TEST_F(ApertiumTranslator, SpanishQuestionsOpenWithTheirMarkAndNoLineStartsWithABlank)
{
    auto session = makeApertiumTranslator()->makeSession(english(), spanish());
    const auto answers =
        answersInOrder(await(session->translations(requestsOf({u"Do you really want to delete the file?"_s,
                                                               u"The file was saved.\nDo you want to close it?"_s}),
                                                   {})),
                       2);
    ASSERT_EQ(answers.size(), 2);
    EXPECT_TRUE(answers[0].startsWith(u"\u00BFRealmente"_s)) << answers[0].toStdString();
    const QStringList lines = answers[1].split(u'\n');
    ASSERT_EQ(lines.size(), 2) << answers[1].toStdString();
    EXPECT_TRUE(lines[1].startsWith(u'\u00BF')) << answers[1].toStdString();
}

// Macedonian and Serbian as read from the screen, in Cyrillic, with Debian's pairs where installed.
// Its Serbo-Croatian pairs read Latin letters only: Serbian in Cyrillic translates as it does spelled
// in them.
TEST(ApertiumCyrillic, MacedonianAndSerbianInCyrillicAreTranslated)
{
    const auto translator = makeApertiumTranslator();
    for (const char16_t* source : {u"mk", u"sr"}) {
        auto status = start(translator->status(Language::fromIdentifier(source), english()));
        ASSERT_TRUE(runUntil([&] { return status->has_value(); }));
        if (**status != LanguageAvailabilityStatus::installed)
            GTEST_SKIP() << "apertium-mkd-eng and apertium-hbs-eng are not both installed";
    }
    auto macedonian = translator->makeSession(Language::fromIdentifier(u"mk"), english());
    const QStringList fromMacedonian = answersInOrder(
        await(macedonian->translations(requestsOf({u"Зачувај ги промените пред да излезеш."_s}), {})), 1);
    ASSERT_EQ(fromMacedonian.size(), 1);
    EXPECT_TRUE(fromMacedonian[0].contains(u"changes"_s)) << fromMacedonian[0].toStdString();

    auto serbian = translator->makeSession(Language::fromIdentifier(u"sr"), english());
    const QStringList fromSerbian = answersInOrder(
        await(serbian->translations(requestsOf({u"Добро дошли у нашу продавницу."_s, u"Ђорђе чита новине."_s,
                                                u"Dobro došli u našu prodavnicu."_s, u"Đorđe čita novine."_s}),
                                    {})),
        4);
    ASSERT_EQ(fromSerbian.size(), 4);
    EXPECT_TRUE(fromSerbian[0].contains(u"shop"_s)) << fromSerbian[0].toStdString();
    EXPECT_EQ(fromSerbian[0], fromSerbian[2]);
    EXPECT_EQ(fromSerbian[1], fromSerbian[3]);
}

// Commands, paths, addresses and versions among words, as a run sends them: the words around them
// are translated, the code comes back as it was ("/etc/hosts" is no list of hosts).
TEST_F(ApertiumTranslator, CodeAmongWordsComesBackAsItIsAndTheWordsAroundItAreTranslated)
{
    struct Case
    {
        QString text;
        QString kept;
    };
    const Case intoSpanish[] = {
        {u"see readme.txt"_s, u"readme.txt"_s},
        {u"visit example.com"_s, u"example.com"_s},
        {u"version 2.1"_s, u"2.1"_s},
        {u"Open /etc/hosts now"_s, u"/etc/hosts"_s},
        {u"Use --all to show everything"_s, u"--all"_s},
        {u"Set PATH=/usr/local/bin first"_s, u"PATH=/usr/local/bin"_s},
        {u"Write to help@example.com [today]"_s, u"help@example.com"_s},
    };
    const Case intoEnglish[] = {
        {u"actualizar a 2.1"_s, u"2.1"_s},
        {u"Abra /etc/hosts y guarde"_s, u"/etc/hosts"_s},
    };
    const auto check = [](Language source, Language target, const auto& cases) {
        QStringList texts;
        for (const Case& c : cases)
            texts << c.text;
        auto session = makeApertiumTranslator()->makeSession(std::move(source), std::move(target));
        const QStringList answers =
            answersInOrder(await(session->translations(korvane::numberedRequests(texts), {})), texts.size());
        ASSERT_EQ(answers.size(), texts.size());
        for (qsizetype i = 0; i < texts.size(); ++i) {
            EXPECT_TRUE(answers[i].contains(cases[i].kept)) << answers[i].toStdString();
            EXPECT_NE(answers[i].toLower(), texts[i].toLower()) << "not translated: " << answers[i].toStdString();
        }
    };
    check(english(), spanish(), intoSpanish);
    check(spanish(), english(), intoEnglish);
}

TEST_F(ApertiumTranslator, TextsWithNulOrStreamCharactersDoNotShiftTheOthers)
{
    auto session = makeApertiumTranslator()->makeSession(english(), spanish());
    const QString awkward = u"Price [5] ^a$ @b / c\\d <e> {f} ~ [k0] "_s + QChar(u'\0') + u" end \\"_s;
    const auto answers =
        answersInOrder(await(session->translations(requestsOf({threeTexts[0], awkward, threeTexts[1]}), {})), 3);
    ASSERT_EQ(answers.size(), 3);
    EXPECT_TRUE(answers[0].contains(u"Hola"_s)) << answers[0].toStdString();
    for (const QString& kept : {u"[5]"_s, u"<e>"_s, u"{f}"_s, u"[k0]"_s, u"c\\d"_s, u"~"_s})
        EXPECT_TRUE(answers[1].contains(kept)) << answers[1].toStdString() << " lacks " << kept.toStdString();
    EXPECT_TRUE(answers[2].contains(u"casa"_s)) << answers[2].toStdString();
}

TEST_F(ApertiumTranslator, ACancelledJobLeavesNoProcessAndTheNextJobIsRight)
{
    auto session = makeApertiumTranslator()->makeSession(english(), spanish());
    expectSpanishOfThreeTexts(answersInOrder(await(session->translations(requestsOf(threeTexts), {})), 3));
    const auto warm = liveChildren();
    ASSERT_EQ(warm.size(), 1u);
    const pid_t group = *warm.begin();
    ASSERT_GT(liveMembers(group), 5); // the shell and the stages it joins

    // On a warm pipeline the job's texts are written before the call returns; this many are still
    // being answered when the stop arrives.
    QStringList batch;
    for (int i = 0; i < 400; ++i)
        batch << u"The meeting has been postponed because the documents were not ready in time."_s;
    std::stop_source stop;
    auto running = start(session->translations(requestsOf(batch), stop.get_token()));
    ASSERT_FALSE(running->has_value());
    stop.request_stop();
    ASSERT_TRUE(runUntil([&] { return running->has_value(); }));
    ASSERT_FALSE(running->value().has_value());
    EXPECT_EQ(running->value().error().kind, TranslationError::Kind::cancelled);
    EXPECT_TRUE(liveChildren().empty());
    // Killed stages are gone once the kernel has delivered the kill; nothing waits on a clock.
    EXPECT_TRUE(runUntil([&] { return liveMembers(group) == 0; }));

    expectSpanishOfThreeTexts(answersInOrder(await(session->translations(requestsOf(threeTexts), {})), 3));
}

TEST_F(ApertiumTranslator, ADeadStageFailsTheJobAtOnceAndTheNextJobGetsAFreshPipeline)
{
    QStringList batch;
    for (int i = 0; i < 400; ++i)
        batch << u"The meeting has been postponed because the documents were not ready in time."_s;
    // Stage 3 (the tagger) and stage 12 (the generator) of the English to Spanish pipeline, killed
    // while a batch is being answered and while the pipeline waits between jobs.
    for (const std::size_t stage : {2u, 11u}) {
        for (const bool midBatch : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "stage " << stage + 1 << (midBatch ? " mid-batch" : " between jobs"));
            auto session = makeApertiumTranslator()->makeSession(english(), spanish());
            expectSpanishOfThreeTexts(answersInOrder(await(session->translations(requestsOf(threeTexts), {})), 3));
            const auto warm = liveChildren();
            ASSERT_EQ(warm.size(), 1u);
            const pid_t group = *warm.begin();
            const auto stages = stagesOf(group);
            ASSERT_GT(stages.size(), stage);

            if (midBatch) {
                auto running = start(session->translations(requestsOf(batch), {}));
                ASSERT_FALSE(running->has_value());
                ASSERT_EQ(::kill(stages[stage], SIGKILL), 0);
                ASSERT_TRUE(runUntil([&] { return running->has_value(); }));
                ASSERT_FALSE(running->value().has_value());
                EXPECT_EQ(running->value().error().kind, TranslationError::Kind::failed);
                EXPECT_TRUE(running->value().error().localizedDescription.contains(u"ended"_s))
                    << running->value().error().localizedDescription.toStdString();
            } else {
                ASSERT_EQ(::kill(stages[stage], SIGKILL), 0);
            }
            // The whole group goes, not only the stage that died.
            EXPECT_TRUE(runUntil([&] { return liveMembers(group) == 0; }));

            expectSpanishOfThreeTexts(answersInOrder(await(session->translations(requestsOf(threeTexts), {})), 3));
            EXPECT_FALSE(liveChildren().contains(group));
        }
    }
}

TEST_F(ApertiumTranslator, NoncharactersNeitherCutATextNorShiftTheNextJob)
{
    auto session = makeApertiumTranslator()->makeSession(english(), spanish());
    const QStringList texts{threeTexts[0], u"The house \uFFFF is red."_s, u"The car\U0010FFFF is blue."_s};
    const auto answers = answersInOrder(await(session->translations(requestsOf(texts), {})), 3);
    ASSERT_EQ(answers.size(), 3);
    EXPECT_TRUE(answers[1].contains(u"casa"_s) && answers[1].contains(u"roj"_s)) << answers[1].toStdString();
    EXPECT_TRUE(answers[2].contains(u"azul"_s)) << answers[2].toStdString();
    // The same warm pipeline answers the next job with its own texts.
    const auto warm = liveChildren();
    expectSpanishOfThreeTexts(answersInOrder(await(session->translations(requestsOf(threeTexts), {})), 3));
    EXPECT_EQ(liveChildren(), warm);
}

TEST(ApertiumTranslatorErrors, EachFailureHasItsKind)
{
    QTemporaryDir modes;
    // A pair whose pipeline passes on the empty request that starts it and stops after the first
    // byte of the job: it fails mid-job, not as it starts.
    auto translator = translatorWithPipeline(modes, u"spa-eng"_s, "sed -u -n '1p;2q'");
    std::stop_source stopped;
    stopped.request_stop();

    const struct
    {
        const char* name;
        QString source;
        QString target;
        std::stop_token token;
        TranslationError::Kind kind;
    } cases[] = {
        {"pack missing", u"en"_s, u"es"_s, {}, TranslationError::Kind::notInstalled},
        {"no German pair", u"de"_s, u"en"_s, {}, TranslationError::Kind::unsupportedSourceLanguage},
        {"no such pair", u"es"_s, u"ru"_s, {}, TranslationError::Kind::unsupportedLanguagePairing},
        {"stopped before", u"es"_s, u"en"_s, stopped.get_token(), TranslationError::Kind::cancelled},
        {"pipeline stops", u"es"_s, u"en"_s, {}, TranslationError::Kind::failed},
    };
    for (const auto& c : cases) {
        auto session = translator->makeSession(Language::fromIdentifier(c.source), Language::fromIdentifier(c.target));
        const auto result = await(session->translations(requestsOf(threeTexts), c.token));
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().kind, c.kind) << c.name << ": " << result.error().localizedDescription.toStdString();
        EXPECT_FALSE(result.error().localizedDescription.isEmpty()) << c.name;
    }
    EXPECT_TRUE(liveChildren().empty());
}

TEST(ApertiumTranslatorErrors, AnswersWithoutAKnownMarkerNameNoRequest)
{
    QTemporaryDir modes;
    // A pair whose pipeline loses the marker of one answer and changes another's; the job ends
    // with the answer to its last request.
    auto session = translatorWithPipeline(modes, u"eng-spa"_s, "sed -u -e s/\\\\[k0\\\\]// -e s/k1/k9/")
                       ->makeSession(english(), spanish());
    const auto result = await(session->translations(requestsOf(threeTexts), {}));
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), 3);
    EXPECT_EQ((*result)[0].clientIdentifier, std::nullopt);
    EXPECT_EQ((*result)[1].clientIdentifier, std::nullopt);
    EXPECT_EQ((*result)[2].clientIdentifier, u"2"_s);
    EXPECT_EQ((*result)[2].targetText, threeTexts[2]);
}

TEST(ApertiumTranslatorErrors, AStageOnPathThatAnswersFarMoreThanItWasGivenFailsTheJob)
{
    // A program named like one of Apertium's stages, first on PATH, as a user's own folder of
    // programs may hold one: it answers each text with its marker and `answer`.
    const struct
    {
        const char* name;
        QByteArray answer; // shell commands writing what follows the marker
        bool fails;
    } cases[] = {
        {"an answer as long as its text", "printf '%s' \"${text#*]}\"", false},
        {"16 MB for a sentence", "head -c 16000000 /dev/zero | tr '\\0' x", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir programs;
        QTemporaryDir modes;
        QFile stage(programs.filePath(u"lt-proc"_s));
        ASSERT_TRUE(stage.open(QIODevice::WriteOnly));
        stage.write("#!/bin/bash\n"
                    "while IFS= read -r -d '' text; do\n"
                    "  if [ -z \"$text\" ]; then printf '\\0'; continue; fi\n"
                    "  printf '%s' \"${text%%]*}]\"\n  "
                    + c.answer + "\n  printf '\\0'\ndone\n");
        stage.close();
        ASSERT_TRUE(stage.setPermissions(stage.permissions() | QFileDevice::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(programs.path()) + ':' + path);
        auto session = translatorWithPipeline(modes, u"eng-spa"_s, "lt-proc -p '/usr/share/apertium/none.bin'")
                           ->makeSession(english(), spanish());
        const auto result = await(session->translations(requestsOf(threeTexts), {}));
        qputenv("PATH", path);

        if (!c.fails) {
            EXPECT_EQ(answersInOrder(result, 3), threeTexts);
            continue;
        }
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, TranslationError::Kind::failed);
        EXPECT_TRUE(result.error().localizedDescription.contains(u"answered more than"_s))
            << result.error().localizedDescription.toStdString();
        // The pipeline went as a whole: nothing of it is left writing.
        EXPECT_TRUE(runUntil([] { return liveChildren().empty(); }));
    }
}

TEST_F(ApertiumTranslator, ABrokenProgramFirstOnPathFailsTheJobAtOnceAsUnusable)
{
    // Each case puts one of the programs English to Spanish runs, broken, in a folder that is the
    // whole PATH, beside links to the shell and to the pair's other programs, so no other program
    // of its name is found. The job ends as soon as the program has, saying what it said and that
    // a retry will not help: a job that waited for a time limit would fail otherwise. The tagger
    // runs only mid-pipeline, so the stages after it pass the empty first request on as they end.
    const QByteArray complains = "#!/bin/sh\necho 'this is not the program you want' >&2\nexit 1\n";
    const QByteArray corrupt = QByteArrayLiteral("\x7f"
                                                 "ELF\x02\x01\x01\x00 not a program\x00\x00");
    const struct
    {
        const char* name;
        const char* program;
        QByteArray contents;
        bool executable;
        QString said; // what the failure's description must hold
    } cases[] = {
        {"a stage that complains and exits", "lt-proc", complains, true, u"this is not the program you want"_s},
        {"a stage that may not be run", "lt-proc", complains, false, u"Permission denied"_s},
        {"a stage that is no program", "lt-proc", corrupt, true, u"Exec format error"_s},
        {"a middle stage that complains and exits", "apertium-tagger", complains, true,
         u"this is not the program you want"_s},
        {"a middle stage that may not be run", "apertium-tagger", complains, false, u"Permission denied"_s},
        {"a mode reader that complains and exits", "apertium-wblank-mode", complains, true,
         u"this is not the program you want"_s},
        {"a mode reader that may not be run", "apertium-wblank-mode", complains, false, u"apertium-wblank-mode"_s},
    };
    const char* programsUsed[] = {"bash",
                                  "apertium-wblank-mode",
                                  "lt-proc",
                                  "apertium-wblank-attach",
                                  "apertium-tagger",
                                  "apertium-pretransfer",
                                  "apertium-transfer",
                                  "lrx-proc",
                                  "apertium-interchunk",
                                  "apertium-postchunk",
                                  "apertium-wblank-detach"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir programs;
        for (const char* name : programsUsed) {
            const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
            ASSERT_FALSE(found.isEmpty()) << name;
            if (qstrcmp(name, c.program) != 0)
                ASSERT_TRUE(QFile::link(found, programs.filePath(QString::fromLatin1(name))));
        }
        QFile broken(programs.filePath(QString::fromLatin1(c.program)));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write(c.contents);
        broken.close();
        const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        ASSERT_TRUE(broken.setPermissions(c.executable ? mode | QFileDevice::ExeOwner : mode));

        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(programs.path()));
        const auto result = await(
            makeApertiumTranslator()->makeSession(english(), spanish())->translations(requestsOf(threeTexts), {}));
        qputenv("PATH", path);

        ASSERT_FALSE(result.has_value());
        const QString description = result.error().localizedDescription;
        EXPECT_EQ(result.error().kind, TranslationError::Kind::unusable) << description.toStdString();
        EXPECT_TRUE(description.contains(c.said)) << description.toStdString();
        EXPECT_TRUE(description.contains(u"PATH"_s)) << description.toStdString();
        EXPECT_TRUE(runUntil([] { return liveChildren().empty(); }));
    }
}
