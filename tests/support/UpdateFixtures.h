#pragma once

// What update tests serve and install: signing keys, tar.xz archives built entry by entry (bad ones
// included), appcast feeds, application folders, and a self-signed certificate for 127.0.0.1.

#include <QByteArray>
#include <QMap>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QVariantMap>

#include <vector>

namespace korvane::testing {

class SigningKey
{
public:
    static SigningKey generate();

    QByteArray publicKey() const { return publicKey_; }
    QString publicKeyBase64() const { return QString::fromLatin1(publicKey_.toBase64()); }
    // The detached Ed25519 signature of `message`, in Base64.
    QString signatureBase64(const QByteArray& message) const;

private:
    QByteArray publicKey_;
    QByteArray secretKey_;
};

struct ArchiveEntry
{
    enum class Type { file, folder, symlink, hardlink, fifo };

    QString path;
    Type type = Type::file;
    QByteArray content;
    QString target; // of a link
    int mode = 0644;

    static ArchiveEntry file(QString path, QByteArray content, int mode = 0644)
    {
        return {std::move(path), Type::file, std::move(content), {}, mode};
    }
    static ArchiveEntry folder(QString path) { return {std::move(path), Type::folder, {}, {}, 0755}; }
    static ArchiveEntry link(Type type, QString path, QString target)
    {
        return {std::move(path), type, {}, std::move(target), 0777};
    }
};

// A tar archive compressed with xz holding `entries` in order, names as given.
QByteArray makeTarXz(const std::vector<ArchiveEntry>& entries);

// An application folder's entries: "Info.json" with the identifier and version, "bin/korvane"
// (executable) with `program` as its content, and `extra` after them.
std::vector<ArchiveEntry> applicationEntries(const QString& identifier, const QString& version,
                                             const QByteArray& program, std::vector<ArchiveEntry> extra = {});

// Writes the same entries as a folder (files and folders only).
void writeApplicationFolder(const QString& folder, const QString& identifier, const QString& version,
                            const QByteArray& program, const QMap<QString, QByteArray>& extraFiles = {});

// Every file below `folder` with its content, by relative path (links by "-> target").
QMap<QString, QByteArray> folderContents(const QString& folder);

struct FeedItem
{
    QString version;
    QString displayVersion;
    QString url;
    qint64 length = 0;
    QString signature;
};

QByteArray appcastFeed(const std::vector<FeedItem>& items);

struct TestCertificate
{
    QSslCertificate certificate;
    QSslKey key;
};

// A self-signed certificate for 127.0.0.1, made once per test run with openssl.
const TestCertificate& loopbackCertificate();

} // namespace korvane::testing
