#pragma once

// A warm Apertium pipeline: the pair's dozen processes started once from its mode file and kept
// running, answering one NUL-terminated text at a time. The whole pipeline is one process group, so
// it can be ended at once; it serves one job at a time, since its answers come back on one stream.
// Every stage is watched: when one of them ends, the stages before it block on their pipes and the
// shell never exits, so waiting for the shell alone would leave a job hanging.

#include "platform/apertium/ApertiumStream.h"
#include "platform/core/Concurrency.h"
#include "platform/Translation.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QProcess;
class QSocketNotifier;

namespace korvane::platform::apertium {

class Pipeline;

// A started pipeline, or why it could not start. (Not a std::expected: with libstdc++ 12 an
// expected holding a shared_ptr cannot be the result of a QCoro task.)
struct StartedPipeline
{
    std::shared_ptr<Pipeline> pipeline;
    TranslationError failure;
};

class Pipeline final : public QObject
{
    Q_OBJECT

public:
    // Starts the pipeline of the mode file at `modePath`. A program of it that is missing, may not
    // be run or ends as it starts fails the start as `unusable` as soon as it has ended.
    static QCoro::Task<StartedPipeline> start(QString modePath);
    // Kills the whole process group.
    ~Pipeline() override;
    // Kills every pipeline of this process and reaps its shell (main thread).
    static void endAll();

    QString modePath() const { return modePath_; }
    // The most a job of texts of `sentBytes` bytes (UTF-8, as framed) may get back: a translation
    // is seldom more than twice as long as its original, and the stages are programs found on the
    // user's PATH, so an answer far longer comes from something broken.
    static qsizetype answerLimit(qsizetype sentBytes, qsizetype requests);
    // Running, no job under way and nothing unexpected on its output: safe for the next job.
    bool isReusable() const;

    // Translates `requests` as one job and answers in the order the pipeline answered, each response
    // with the client identifier of the request its marker names (none when it names none of them).
    // A stop of `token` kills the pipeline and returns cancelled once its processes are gone; so does
    // any failure, with a description. A pipeline that answers far more than it was given
    // (answerLimit()) fails the job the same way. The caller keeps the pipeline alive until this
    // returns.
    QCoro::Task<std::expected<QList<TranslationResponse>, TranslationError>> translate(
        QList<TranslationRequest> requests, std::stop_token token);

private:
    enum class JobEnd { answered, pipelineEnded, cancelled, answerTooLong };
    struct Job
    {
        std::uint64_t firstMarker = 0;
        qsizetype count = 0;
        qsizetype sentBytes = 0;     // the texts of its requests, as sent
        qsizetype answerLimit = 0;   // bytes of answer it may get back in all
        qsizetype answeredBytes = 0; // bytes of complete answers so far
        bool overLimit = false;      // answered more than answerLimit: the rest is dropped unread
        QList<Answer> answers;
        bool lastAnswered = false; // the answer to its last request has come
        Completion<JobEnd> ended;
    };
    // One stage of the pipeline, watched through a descriptor of its process that becomes readable
    // when the process ends.
    struct Stage
    {
        QString program;
        int descriptor = -1;
        std::unique_ptr<QSocketNotifier> notifier;
    };

    explicit Pipeline(QString modePath);
    // Sends an empty request and waits for it to come back; false when it did not (the pipeline
    // ended, even before this was called).
    QCoro::Task<bool> awaitFirstFlush();
    // Watches each stage the shell started; false when one has already ended, or when fewer than
    // the `expected` programs of its script run.
    bool watchStages(qsizetype expected);
    void readAnswers();
    void readErrors();
    void pipelineEnded();
    void stageEnded(const QString& why);
    void endJob(JobEnd end);
    void killGroup();
    QString endedDescription() const;
    // Why it ended, in a few words: the last line its programs wrote to their error output, else
    // how it ended.
    QString endDetail() const;

    QString modePath_;
    std::unique_ptr<QProcess> process_;
    QByteArray unfinishedAnswer_;
    QByteArray errorTail_; // the end of what the pipeline wrote to its error output
    std::uint64_t nextMarker_ = 0;
    std::shared_ptr<Job> job_;
    std::optional<Completion<bool>> firstFlush_; // the empty request sent at start has come back
    std::vector<Stage> stages_;
    QString endedStage_;       // the program of the stage whose end ended the pipeline
    bool strayOutput_ = false; // an answer came when no job asked for one
    bool ended_ = false;
};

// Idle warm pipelines, one per mode at most and `keep` in all; the least recently used goes first.
class PipelinePool
{
public:
    explicit PipelinePool(int keep) : keep_(keep) {}

    // A reusable idle pipeline of the mode, taken out of the pool, or null.
    std::shared_ptr<Pipeline> take(const QString& modePath);
    // Keeps a pipeline after a job when it is reusable and its mode has no idle pipeline yet.
    void giveBack(std::shared_ptr<Pipeline> pipeline);
    // Ends every idle pipeline but the most recently used: after a quiet while only the direction
    // in use stays warm.
    void keepOnlyLatest();
    qsizetype idleCount() const { return qsizetype(idle_.size()); }

private:
    int keep_;
    std::vector<std::shared_ptr<Pipeline>> idle_; // most recently used last
};

} // namespace korvane::platform::apertium
