/*
 * Builds the material for update tests in memory or on disk. The pieces chain by hand: the entries
 * from applicationEntries go through makeTarXz, a SigningKey signs the resulting bytes, and the
 * caller puts that signature and the length into a FeedItem for appcastFeed. Nothing checks that
 * these agree, so a test can pair an archive with a foreign signature or a wrong length. The
 * packed and the unpacked application share one record builder, and folderContents flattens a
 * folder into a map that can be compared. Only the certificate is kept between calls.
 */
#include "support/UpdateFixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <stdexcept>

namespace korvane::testing {

using namespace Qt::StringLiterals;

SigningKey SigningKey::generate()
{
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure and several keys can be made in one run.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
    SigningKey key;
    // libsodium writes fixed lengths through bare pointers, so both arrays must have their full
    // size before the call.
    key.publicKey_.resize(crypto_sign_PUBLICKEYBYTES);
    key.secretKey_.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(key.publicKey_.data()),
                        reinterpret_cast<unsigned char*>(key.secretKey_.data()));
    return key;
}

QString SigningKey::signatureBase64(const QByteArray& message) const
{
    // The signature always fills all 64 bytes, so the array needs no initial value and the length
    // output can be null; in Base64 it is 88 characters.
    QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.constData()),
                         static_cast<unsigned long long>(message.size()),
                         reinterpret_cast<const unsigned char*>(secretKey_.constData()));
    return QString::fromLatin1(signature.toBase64());
}

QByteArray makeTarXz(const std::vector<ArchiveEntry>& entries)
{
    archive* writer = archive_write_new();
    archive_write_set_format_pax_restricted(writer);
    archive_write_add_filter_xz(writer);
    // libarchive writes into this fixed 16 MiB block, which must hold the whole compressed
    // archive, and keeps the number of bytes written in `used`. Both must outlive the writer.
    std::vector<char> buffer(std::size_t{16} * 1024 * 1024);
    size_t used = 0;
    if (archive_write_open_memory(writer, buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(writer));
    for (const ArchiveEntry& given : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, given.path.toUtf8().constData());
        archive_entry_set_perm(entry, given.mode);
        switch (given.type) {
        case ArchiveEntry::Type::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            // A tar header precedes its data and states the size, so the size has to be set before
            // the header is written.
            archive_entry_set_size(entry, given.content.size());
            break;
        case ArchiveEntry::Type::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case ArchiveEntry::Type::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, given.target.toUtf8().constData());
            break;
        // A hard link is a regular file entry that names an earlier path; it carries no size or
        // data of its own.
        case ArchiveEntry::Type::hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, given.target.toUtf8().constData());
            break;
        case ArchiveEntry::Type::fifo:
            archive_entry_set_filetype(entry, AE_IFIFO);
            break;
        }
        archive_write_header(writer, entry);
        if (given.type == ArchiveEntry::Type::file)
            archive_write_data(writer, given.content.constData(), size_t(given.content.size()));
        archive_entry_free(entry);
    }
    // Closing flushes the xz stream and writes the end of the archive, so `used` is final only
    // after this.
    archive_write_close(writer);
    archive_write_free(writer);
    return QByteArray(buffer.data(), qsizetype(used));
}

namespace {

// Both version fields get the same value.
QByteArray applicationRecord(const QString& identifier, const QString& version)
{
    return QJsonDocument(QJsonObject{{u"BundleIdentifier"_s, identifier},
                                     {u"BundleVersion"_s, version},
                                     {u"ShortVersion"_s, version}})
        .toJson();
}

void writeFile(const QString& path, const QByteArray& content, QFile::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        throw std::runtime_error("cannot write a fixture file");
    // Set explicitly because the mode of a newly created file depends on the process's umask.
    file.setPermissions(permissions);
}

} // namespace

std::vector<ArchiveEntry> applicationEntries(const QString& identifier, const QString& version,
                                             const QByteArray& program, std::vector<ArchiveEntry> extra)
{
    std::vector<ArchiveEntry> entries{
        ArchiveEntry::folder(u"./"_s),
        ArchiveEntry::file(u"./Info.json"_s, applicationRecord(identifier, version)),
        ArchiveEntry::folder(u"./bin/"_s),
        ArchiveEntry::file(u"./bin/korvane"_s, program, 0755),
    };
    // Extra entries are appended without a check for duplicates, so one may repeat a path such as
    // "./Info.json" and the archive then holds it twice.
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

void writeApplicationFolder(const QString& folder, const QString& identifier, const QString& version,
                            const QByteArray& program, const QMap<QString, QByteArray>& extraFiles)
{
    // These flags equal 0644, and the program's added execute flags make 0755, matching the modes
    // of the archive entries. Extra files are never executable.
    const auto plain = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    writeFile(folder + u"/Info.json"_s, applicationRecord(identifier, version), plain);
    writeFile(folder + u"/bin/korvane"_s, program, plain | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    for (auto file = extraFiles.cbegin(); file != extraFiles.cend(); ++file)
        writeFile(folder + u'/' + file.key(), file.value(), plain);
}

QMap<QString, QByteArray> folderContents(const QString& folder)
{
    QMap<QString, QByteArray> contents;
    // The System filter also lists broken links and fifos. Links to folders are listed but not
    // entered.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir root(folder);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString relative = root.relativeFilePath(info.filePath());
        // Links are tested first because isFile() follows them. symLinkTarget() gives an absolute
        // path, so a relative link "a" to "b" in /tmp/x reads "-> /tmp/x/b".
        if (info.isSymLink()) {
            contents.insert(relative, "-> " + info.symLinkTarget().toUtf8());
        } else if (info.isFile()) {
            QFile file(info.filePath());
            contents.insert(relative, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
        } else {
            // The trailing slash keeps an empty folder visible and distinct from an empty file. A
            // fifo also lands here.
            contents.insert(relative + u'/', {});
        }
    }
    return contents;
}

QByteArray appcastFeed(const std::vector<FeedItem>& items)
{
    QString xml = u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                  "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n"
                  "<channel><title>Korvane</title>\n"_s;
    // Items keep their order, and an empty list gives a valid channel without items. Escaping
    // turns "&" in a URL into "&amp;", which the attribute needs.
    for (const FeedItem& item : items)
        xml += u"<item><title>Korvane %2</title><sparkle:version>%1</sparkle:version>"
               "<sparkle:shortVersionString>%2</sparkle:shortVersionString>"
               "<enclosure url=\"%3\" length=\"%4\" type=\"application/x-xz\" sparkle:edSignature=\"%5\"/>"
               "</item>\n"_s.arg(item.version, item.displayVersion, item.url.toHtmlEscaped())
                   .arg(item.length)
                   .arg(item.signature);
    xml += u"</channel></rss>\n"_s;
    return xml.toUtf8();
}

const TestCertificate& loopbackCertificate()
{
    // The initialiser runs on the first call, even with several threads calling; if it throws, the
    // next call tries again.
    static const TestCertificate made = [] {
        QTemporaryDir folder;
        const QString keyPath = folder.filePath(u"key.pem"_s);
        const QString certificatePath = folder.filePath(u"certificate.pem"_s);
        QProcess openssl;
        // The key is left unencrypted (-nodes) because QSslKey is given no passphrase below. The
        // address is in subjectAltName because TLS clients match an IP address there.
        openssl.start(u"openssl"_s,
                      {u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s,
                       u"-nodes"_s, u"-days"_s, u"2"_s, u"-subj"_s, u"/CN=127.0.0.1"_s, u"-addext"_s,
                       u"subjectAltName=IP:127.0.0.1"_s, u"-keyout"_s, keyPath, u"-out"_s, certificatePath});
        // Also false when openssl cannot be started, for instance because it is not on the PATH.
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            throw std::runtime_error("openssl could not make a test certificate: "
                                     + openssl.readAllStandardError().toStdString());
        QFile keyFile(keyPath);
        QFile certificateFile(certificatePath);
        keyFile.open(QIODevice::ReadOnly);
        certificateFile.open(QIODevice::ReadOnly);
        // Both files are read into memory here, before the temporary folder is deleted on return.
        return TestCertificate{QSslCertificate(certificateFile.readAll()), QSslKey(keyFile.readAll(), QSsl::Ec)};
    }();
    return made;
}

} // namespace korvane::testing
