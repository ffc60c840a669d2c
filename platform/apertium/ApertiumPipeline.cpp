#include "platform/apertium/ApertiumPipeline.h"

#include "platform/core/Log.h"
#include "platform/core/PostedCompletion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QTimer>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <set>

namespace korvane::platform::apertium {

using namespace Qt::StringLiterals;

namespace {

const Logger& logger()
{
    static const Logger instance(defaultLogSubsystem(), u"Apertium"_s);
    return instance;
}

// Bounds the short steps around a pipeline (describing the mode, starting, reaping after a kill),
// which take milliseconds; a job itself has no limit here, its caller stops it.
constexpr std::chrono::seconds stepLimit{10};
// The first answer waits for every stage to load its dictionaries: well under a second on an idle
// machine, but many seconds on one whose cores are all busy.
constexpr std::chrono::seconds firstAnswerLimit{60};
constexpr qsizetype keptErrorBytes = 2000;
// What a job's answers may hold: this many times the bytes sent, plus room for each request's own
// short answer (a one-letter text may come back as a word).
constexpr qsizetype answerGrowth = 8;
constexpr qsizetype answerRoomPerRequest = 256;
// Output that no job asked for is kept only up to this much while the pipeline is looked into.
constexpr qsizetype strayBytes = qsizetype{64} * 1024;

QString lastLine(const QByteArray& output)
{
    const QList<QByteArray> lines = output.trimmed().split('\n');
    return lines.isEmpty() ? QString() : QString::fromUtf8(lines.back().trimmed());
}

// Resumes once `process` has left `state` (started or failed to start; finished), or after the step
// limit. Resumed from the event loop, never from inside the process's own signals, so the caller
// may drop the process at once.
QCoro::Task<void> leaveState(QProcess* process, QProcess::ProcessState state)
{
    if (process->state() != state)
        co_return;
    Completion<bool> left;
    QObject context;
    QObject::connect(process, &QProcess::stateChanged, &context, [left, state](QProcess::ProcessState now) {
        if (now != state)
            completeOnMain(left, true);
    });
    QTimer::singleShot(stepLimit, &context, [left] { completeOnMain(left, false); });
    co_await left;
}

TranslationError failure(QString description)
{
    return {TranslationError::Kind::failed, std::move(description)};
}

// A program of Apertium's that is missing or broken fails every job the same way until the user
// mends it, so the failure says how.
TranslationError unusable(const QString& what)
{
    return {TranslationError::Kind::unusable,
            what
                + u" A program of Apertium’s is missing or broken: check the one of that name found first on "
                  u"PATH, or reinstall Apertium (“sudo apt install --reinstall apertium lttoolbox”)."_s};
}

// The programs of a pipeline as the shell reads it: "a | b 'x|y' | c" has three.
qsizetype stageCount(const QByteArray& script)
{
    qsizetype count = 1;
    char quote = 0;
    for (qsizetype i = 0; i < script.size(); ++i) {
        const char c = script[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            else if (c == '\\' && quote == '"')
                ++i;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '\\') {
            ++i;
        } else if (c == '|') {
            ++count;
        }
    }
    return count;
}

// How a finished process ended: the last line it wrote to its error output, else its exit.
QString exitDetail(QProcess& process)
{
    if (const QString said = lastLine(process.readAllStandardError()); !said.isEmpty())
        return said;
    if (process.exitStatus() == QProcess::CrashExit)
        return u"it crashed"_s;
    return u"exit code "_s + QString::number(process.exitCode());
}

} // namespace

qsizetype Pipeline::answerLimit(qsizetype sentBytes, qsizetype requests)
{
    return answerGrowth * sentBytes + answerRoomPerRequest * requests;
}

namespace {

// Every pipeline alive in this process, for endAll(). Main thread only, like the pipelines.
std::set<Pipeline*>& livePipelines()
{
    // Never destroyed: a pipeline may end during the process's own teardown.
    static auto* pipelines = new std::set<Pipeline*>;
    return *pipelines;
}

} // namespace

Pipeline::Pipeline(QString modePath) : modePath_(std::move(modePath)), process_(std::make_unique<QProcess>())
{
    livePipelines().insert(this);
}

void Pipeline::endAll()
{
    for (Pipeline* pipeline : livePipelines()) {
        pipeline->killGroup();
        if (pipeline->process_->state() != QProcess::NotRunning)
            pipeline->process_->waitForFinished(int(std::chrono::milliseconds(stepLimit).count()));
    }
}

Pipeline::~Pipeline()
{
    livePipelines().erase(this);
    process_->disconnect(this);
    for (Stage& stage : stages_) {
        stage.notifier.reset();
        ::close(stage.descriptor);
    }
    killGroup();
    if (process_->state() != QProcess::NotRunning)
        process_->waitForFinished(int(std::chrono::milliseconds(stepLimit).count()));
}

QCoro::Task<StartedPipeline> Pipeline::start(QString modePath)
{
    // The mode file lists the pair's programs. apertium-wblank-mode -z turns it into a pipeline that
    // answers after every NUL, which a kept-open pipe needs: the `apertium` wrapper answers only once
    // its input ends.
    QProcess describe;
    describe.start(u"apertium-wblank-mode"_s, {u"-z"_s, modePath}, QIODevice::ReadOnly);
    co_await leaveState(&describe, QProcess::Starting);
    co_await leaveState(&describe, QProcess::Running);
    if (describe.error() == QProcess::FailedToStart)
        co_return StartedPipeline{nullptr,
                                  unusable(u"Apertium’s program apertium-wblank-mode could not be run ("_s
                                           + describe.errorString() + u")."_s)};
    if (describe.state() != QProcess::NotRunning) {
        describe.kill();
        describe.waitForFinished();
        co_return StartedPipeline{
            nullptr, failure(u"Apertium did not describe the pipeline of "_s + modePath + u" within 10 seconds."_s)};
    }
    const QByteArray script = describe.readAllStandardOutput().trimmed();
    if (describe.exitStatus() != QProcess::NormalExit || describe.exitCode() != 0 || script.isEmpty()) {
        co_return StartedPipeline{nullptr,
                                  unusable(u"Apertium’s program apertium-wblank-mode could not read "_s + modePath
                                           + u" ("_s + exitDetail(describe) + u")."_s)};
    }

    std::shared_ptr<Pipeline> pipeline(new Pipeline(modePath));
    QProcess& process = *pipeline->process_;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LC_ALL"_s, u"C.UTF-8"_s); // the programs read and write UTF-8 only
    environment.remove(u"BASH_ENV"_s);
    process.setProcessEnvironment(environment);
    // Its own process group, so one kill ends every stage and not just the shell that joins them.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    // The mode's "$1" is the generator's option: -n leaves unknown words unmarked (no "*"), as
    // `apertium -u` does; "$2" is the tagger's and stays empty.
    process.setProgram(u"bash"_s);
    process.setArguments({u"-c"_s, QString::fromUtf8(script), u"apertium"_s, u"-n"_s, QString()});
    Pipeline* raw = pipeline.get();
    connect(&process, &QProcess::readyReadStandardOutput, raw, &Pipeline::readAnswers);
    connect(&process, &QProcess::readyReadStandardError, raw, &Pipeline::readErrors);
    connect(&process, &QProcess::finished, raw, &Pipeline::pipelineEnded);
    // The shell holds the output too: it closes only once the shell and every stage have ended.
    connect(&process, &QProcess::readChannelFinished, raw, [raw] { raw->stageEnded(u"its output closed"_s); });
    process.start();
    co_await leaveState(&process, QProcess::Starting);
    if (process.error() == QProcess::FailedToStart)
        co_return StartedPipeline{nullptr,
                                  unusable(u"The shell that runs Apertium’s programs could not be run ("_s
                                           + process.errorString() + u")."_s)};
    // An empty request passes through every stage and comes back empty: once it has, every stage
    // runs and can be watched. A program that is missing, may not be run or fails at once has ended
    // by then, often before the request is even sent.
    if (!co_await pipeline->awaitFirstFlush() || !pipeline->watchStages(stageCount(script))) {
        if (pipeline->ended_ || process.state() == QProcess::NotRunning) {
            // Its error output is read to the end once the shell has gone.
            co_await leaveState(&process, QProcess::Running);
            pipeline->readErrors();
            co_return StartedPipeline{nullptr,
                                      unusable(u"Apertium’s programs for "_s + QFileInfo(modePath).completeBaseName()
                                               + u" stopped as they started ("_s + pipeline->endDetail() + u")."_s)};
        }
        co_return StartedPipeline{nullptr,
                                  failure(u"The Apertium pipeline of "_s + modePath
                                          + u" did not start: it did not answer within a minute."_s)};
    }
    co_return StartedPipeline{pipeline, {}};
}

QCoro::Task<bool> Pipeline::awaitFirstFlush()
{
    // The pipeline may have ended while it was being started: nothing would answer then.
    if (ended_ || process_->state() != QProcess::Running)
        co_return false;
    Completion<bool> flushed;
    firstFlush_ = flushed;
    QObject context;
    QTimer::singleShot(firstAnswerLimit, &context, [flushed] { completeOnMain(flushed, false); });
    process_->write(QByteArray(1, '\0'));
    const bool arrived = co_await flushed;
    firstFlush_.reset();
    co_return arrived && !ended_;
}

bool Pipeline::watchStages(qsizetype expected)
{
    const pid_t group = pid_t(process_->processId());
    qsizetype found = 0;
    for (const QString& name : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const pid_t pid = pid_t(name.toInt(&numeric));
        if (!numeric || pid == group || ::getpgid(pid) != group)
            continue;
        QFile command(u"/proc/"_s + name + u"/comm"_s);
        const QString program =
            command.open(QIODevice::ReadOnly) ? QString::fromUtf8(command.readAll().trimmed()) : name;
        const int descriptor = int(::syscall(SYS_pidfd_open, pid, 0));
        if (descriptor < 0) {
            if (errno == ENOSYS) // a kernel before 5.3: the closing output still shows most ends
                return true;
            stageEnded(u"its stage "_s + program + u" ended"_s);
            return false;
        }
        Stage& stage = stages_.emplace_back(Stage{program, descriptor, nullptr});
        // A stage that has ended already (its shell has not reaped it yet) reads at once.
        pollfd ended{descriptor, POLLIN, 0};
        if (::poll(&ended, 1, 0) > 0) {
            stageEnded(u"its stage "_s + program + u" ended"_s);
            return false;
        }
        ++found;
        stage.notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
        QSocketNotifier* notifier = stage.notifier.get();
        connect(notifier, &QSocketNotifier::activated, this, [this, notifier, program] {
            notifier->setEnabled(false); // stays readable once the process has ended
            stageEnded(u"its stage "_s + program + u" ended"_s);
        });
    }
    // A stage that failed as it started (a program missing, not runnable or broken) is gone, and
    // the stages after it passed the empty request on as they ended: what answered was not the
    // whole pipeline. (A pipeline of one program is the shell itself, watched as the process.)
    if (expected > 1 && found < expected) {
        stageEnded(u"a stage ended as it started"_s);
        return false;
    }
    return true;
}

bool Pipeline::isReusable() const
{
    return !ended_ && !job_ && !strayOutput_ && unfinishedAnswer_.isEmpty() && process_->state() == QProcess::Running;
}

QCoro::Task<std::expected<QList<TranslationResponse>, TranslationError>> Pipeline::translate(
    QList<TranslationRequest> requests, std::stop_token token)
{
    if (token.stop_requested())
        co_return std::unexpected(
            TranslationError{TranslationError::Kind::cancelled, u"The translation was cancelled."_s});
    if (!isReusable())
        co_return std::unexpected(failure(u"The Apertium pipeline cannot take another job."_s));
    if (requests.isEmpty())
        co_return QList<TranslationResponse>{};

    auto job = std::make_shared<Job>();
    job->firstMarker = nextMarker_;
    job->count = requests.size();
    // Markers never repeat on one pipeline, so an answer can only ever be matched to its own text.
    nextMarker_ += std::uint64_t(requests.size());
    QByteArray input;
    for (qsizetype i = 0; i < requests.size(); ++i)
        input += frameRequest(job->firstMarker + std::uint64_t(i), requests[i].sourceText, requests[i].keptRanges);
    job->sentBytes = input.size();
    job->answerLimit = answerLimit(input.size(), requests.size());
    job_ = job;
    CompleteWhenStopped<JobEnd> onStop(token, job->ended, JobEnd::cancelled);
    if (process_->write(input) != input.size())
        completeOnMain(job->ended, JobEnd::pipelineEnded);

    const JobEnd end = co_await job->ended;
    job_.reset();
    if (end == JobEnd::answered) {
        QList<TranslationResponse> responses;
        responses.reserve(job->answers.size());
        for (const Answer& answer : job->answers) {
            TranslationResponse response{std::nullopt, answer.text};
            if (answer.marker && *answer.marker >= job->firstMarker
                && *answer.marker - job->firstMarker < std::uint64_t(job->count))
                response.clientIdentifier = requests[qsizetype(*answer.marker - job->firstMarker)].clientIdentifier;
            responses.push_back(std::move(response));
        }
        co_return responses;
    }

    // Answers still in flight would land on the next job: the pipeline goes, every stage of it.
    QString description = end == JobEnd::cancelled ? u"The translation was cancelled."_s : endedDescription();
    if (end == JobEnd::answerTooLong) {
        description = u"Apertium answered more than "_s + QString::number(job->answerLimit) + u" bytes for "_s
            + QString::number(job->sentBytes)
            + u" bytes of text, far more than a translation; the "_s
              u"translation was stopped. One of the pair's programs found on PATH may not be Apertium's."_s;
        logger().error("The pipeline of %{public}s answered too much: %{public}s", {modePath_, description});
    }
    killGroup();
    co_await leaveState(process_.get(), QProcess::Running);
    if (end == JobEnd::cancelled)
        co_return std::unexpected(TranslationError{TranslationError::Kind::cancelled, description});
    co_return std::unexpected(failure(description));
}

void Pipeline::readAnswers()
{
    unfinishedAnswer_ += process_->readAllStandardOutput();
    // A stage that writes without end must neither fill the memory nor keep the job going: past
    // what the job could need, it ends here.
    if (job_
        && (job_->overLimit
            || (!job_->lastAnswered && job_->answeredBytes + unfinishedAnswer_.size() > job_->answerLimit))) {
        unfinishedAnswer_.clear();
        job_->overLimit = true;
        ended_ = true; // never reused: the rest of the answer is still on its way
        completeOnMain(job_->ended, JobEnd::answerTooLong);
        return;
    }
    if (!job_ && !firstFlush_ && unfinishedAnswer_.size() > strayBytes) {
        unfinishedAnswer_.clear();
        strayOutput_ = true;
    }
    for (qsizetype end = unfinishedAnswer_.indexOf('\0'); end >= 0; end = unfinishedAnswer_.indexOf('\0')) {
        const QByteArray answer = unfinishedAnswer_.left(end);
        unfinishedAnswer_.remove(0, end + 1);
        if (answer.isEmpty()) { // the stages pass on empty flushes
            if (firstFlush_)
                completeOnMain(*firstFlush_, true);
            continue;
        }
        if (!job_ || job_->lastAnswered) {
            strayOutput_ = true;
            continue;
        }
        job_->answeredBytes += answer.size() + 1;
        Answer parsed = parseAnswer(answer);
        // Answers come in the order of their requests, so once the last request's marker is back
        // nothing more of this job can come. Counting answers instead would end a job early when a
        // stage splits one text in two, and hand its last answer to the next job.
        job_->lastAnswered = parsed.marker == job_->firstMarker + std::uint64_t(job_->count) - 1;
        job_->answers.push_back(std::move(parsed));
        // Resumed later: the job's owner may drop this pipeline, and with it the process emitting now.
        if (job_->lastAnswered)
            completeOnMain(job_->ended, JobEnd::answered);
    }
}

void Pipeline::readErrors()
{
    errorTail_ += process_->readAllStandardError();
    if (errorTail_.size() > keptErrorBytes)
        errorTail_ = errorTail_.right(keptErrorBytes);
}

void Pipeline::pipelineEnded()
{
    if (ended_)
        return;
    ended_ = true;
    readErrors();
    logger().error("The pipeline of %{public}s ended: %{public}s", {modePath_, endedDescription()});
    endJob(JobEnd::pipelineEnded);
}

void Pipeline::stageEnded(const QString& why)
{
    if (ended_)
        return;
    endedStage_ = why;
    readErrors();
    logger().error("The pipeline of %{public}s broke: %{public}s", {modePath_, why});
    // The stages before it would wait on their pipes for ever.
    killGroup();
    ended_ = true;
    endJob(JobEnd::pipelineEnded);
}

void Pipeline::endJob(JobEnd end)
{
    if (job_)
        completeOnMain(job_->ended, end);
    if (firstFlush_)
        completeOnMain(*firstFlush_, false);
}

void Pipeline::killGroup()
{
    // Only while the shell is unreaped: its id is then still this group's, never a reused one.
    if (process_->state() == QProcess::NotRunning || process_->processId() <= 0)
        return;
    ended_ = true;
    ::kill(-pid_t(process_->processId()), SIGKILL);
    process_->kill();
}

QString Pipeline::endDetail() const
{
    if (const QString said = lastLine(errorTail_); !said.isEmpty())
        return said;
    if (!endedStage_.isEmpty())
        return endedStage_;
    if (process_->state() == QProcess::NotRunning)
        return process_->exitStatus() == QProcess::CrashExit ? u"it crashed"_s
                                                             : u"exit code "_s + QString::number(process_->exitCode());
    return u"it ended"_s;
}

QString Pipeline::endedDescription() const
{
    QString description = u"Apertium stopped while translating"_s;
    if (!endedStage_.isEmpty())
        description += u" ("_s + endedStage_ + u')';
    else if (process_->state() == QProcess::NotRunning)
        description += process_->exitStatus() == QProcess::CrashExit
            ? u" (it crashed)"_s
            : u" (exit code "_s + QString::number(process_->exitCode()) + u')';
    const QString detail = lastLine(errorTail_);
    return detail.isEmpty() ? description + u'.' : description + u": "_s + detail;
}

std::shared_ptr<Pipeline> PipelinePool::take(const QString& modePath)
{
    for (auto it = idle_.begin(); it != idle_.end(); ++it) {
        if ((*it)->modePath() != modePath)
            continue;
        auto pipeline = std::move(*it);
        idle_.erase(it);
        return pipeline->isReusable() ? pipeline : nullptr;
    }
    return nullptr;
}

void PipelinePool::giveBack(std::shared_ptr<Pipeline> pipeline)
{
    if (!pipeline || !pipeline->isReusable())
        return;
    const bool modeKept = std::any_of(idle_.begin(), idle_.end(),
                                      [&](const auto& kept) { return kept->modePath() == pipeline->modePath(); });
    if (modeKept)
        return;
    idle_.push_back(std::move(pipeline));
    while (qsizetype(idle_.size()) > keep_)
        idle_.erase(idle_.begin());
}

void PipelinePool::keepOnlyLatest()
{
    if (idle_.size() > 1)
        idle_.erase(idle_.begin(), idle_.end() - 1);
}

} // namespace korvane::platform::apertium
