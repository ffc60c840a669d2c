#include "platform/update/UpdateArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <memory>

namespace korvane::platform {

using namespace Qt::StringLiterals;

namespace {

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

struct ArchiveReadDeleter
{
    void operator()(archive* reader) const { archive_read_free(reader); }
};
struct ArchiveWriteDeleter
{
    void operator()(archive* writer) const { archive_write_free(writer); }
};

UpdateError unsafe(const QString& entry, const QString& why)
{
    return {UpdateError::Kind::unsafeArchive,
            u"The update was not installed: its archive holds “%1”, %2."_s.arg(entry, why)};
}

UpdateError unreadable(archive* source)
{
    const char* reason = archive_error_string(source);
    return {UpdateError::Kind::unreadableArchive,
            u"The update couldn’t be unpacked: %1."_s.arg(reason ? QString::fromUtf8(reason) : u"unknown error"_s)};
}

// The parts of an entry's path, without "." and empty parts; none when it is absolute or goes up.
std::optional<QStringList> relativeParts(const QString& path)
{
    if (path.startsWith(u'/'))
        return std::nullopt;
    QStringList parts;
    for (const QString& part : path.split(u'/')) {
        if (part == u"..")
            return std::nullopt;
        if (!part.isEmpty() && part != u".")
            parts << part;
    }
    return parts;
}

// What has been unpacked so far, by path below the root: folders (made by an entry or as the
// parent of one) and links with the path inside the root that each resolves to.
struct Unpacked
{
    QSet<QString> folders;
    QHash<QString, QStringList> links;
};

// Where a link at `linkParts` to `target` leads, resolved as the system will resolve it: through the
// links already unpacked. None when it leads out of the root, or climbs ("..") out of something
// not yet unpacked, which a later entry could still make a link to anywhere.
std::optional<QStringList> resolvedInside(const QStringList& linkParts, const QString& target, const Unpacked& unpacked)
{
    if (target.isEmpty() || target.startsWith(u'/'))
        return std::nullopt;
    QStringList resolved = linkParts.first(linkParts.size() - 1);
    bool known = true; // `resolved` is a folder already unpacked
    for (const QString& part : target.split(u'/')) {
        if (part.isEmpty() || part == u".")
            continue;
        if (part == u"..") {
            if (!known || resolved.isEmpty())
                return std::nullopt;
            resolved.removeLast();
            continue;
        }
        resolved << part;
        // A chain of links ends within as many steps as there are links; one that does not loops.
        for (qsizetype step = 0; step <= unpacked.links.size(); ++step) {
            const auto link = unpacked.links.constFind(resolved.join(u'/'));
            if (link == unpacked.links.cend())
                break;
            resolved = *link;
        }
        if (unpacked.links.contains(resolved.join(u'/')))
            return std::nullopt;
        known = resolved.isEmpty() || unpacked.folders.contains(resolved.join(u'/'));
    }
    return resolved;
}

} // namespace

std::optional<QByteArray> decodeStrictBase64(QStringView text)
{
    if (!sodiumReady())
        return std::nullopt;
    const QByteArray encoded = text.toUtf8();
    QByteArray decoded(encoded.size() / 4 * 3 + 3, Qt::Uninitialized);
    std::size_t length = 0;
    // No characters to ignore and no end pointer: any byte outside the alphabet and its padding
    // fails the whole text, and so does missing padding.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), std::size_t(decoded.size()),
                          encoded.constData(), std::size_t(encoded.size()), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL)
        != 0)
        return std::nullopt;
    decoded.truncate(qsizetype(length));
    return decoded;
}

bool hasValidSignature(const QString& archivePath, const QByteArray& signature, const QByteArray& publicKey)
{
    if (!sodiumReady() || signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    QFile file(archivePath);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return false;
    const uchar* bytes = file.map(0, file.size());
    if (!bytes)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()), bytes,
                                       static_cast<unsigned long long>(file.size()),
                                       reinterpret_cast<const unsigned char*>(publicKey.constData()))
        == 0;
}

std::expected<void, UpdateError> extractArchiveSafely(const QString& archivePath, const QString& destination,
                                                      const UpdateLimits& limits)
{
    std::unique_ptr<archive, ArchiveReadDeleter> reader(archive_read_new());
    archive_read_support_format_tar(reader.get());
    archive_read_support_filter_xz(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), std::size_t{64} * 1024)
        != ARCHIVE_OK)
        return std::unexpected(unreadable(reader.get()));

    // libarchive's own guards stay on behind the checks below, but for absolute paths: every entry
    // is written at an absolute path inside `destination`, once it has passed those checks. The
    // destination's own path is free of links, which libarchive would refuse to write through.
    std::unique_ptr<archive, ArchiveWriteDeleter> writer(archive_write_disk_new());
    archive_write_disk_set_options(writer.get(),
                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS
                                       | ARCHIVE_EXTRACT_NO_OVERWRITE | ARCHIVE_EXTRACT_TIME);

    const QString root = QFileInfo(destination).canonicalFilePath();
    if (root.isEmpty())
        return std::unexpected(
            UpdateError{UpdateError::Kind::installFailed, u"The update’s staging folder is missing."_s});
    Unpacked unpacked;
    qint64 entries = 0;
    qint64 unpackedBytes = 0;
    const auto tooLarge = [&limits] {
        return std::unexpected(UpdateError{UpdateError::Kind::unsafeArchive,
                                           u"The update was not installed: it unpacks to more than %1 files or %2 MB."_s
                                               .arg(limits.maximumUnpackedEntries)
                                               .arg(limits.maximumUnpackedBytes / (qint64{1024} * 1024))});
    };
    for (;;) {
        archive_entry* entry = nullptr;
        const int read = archive_read_next_header(reader.get(), &entry);
        if (read == ARCHIVE_EOF)
            break;
        if (read < ARCHIVE_WARN)
            return std::unexpected(unreadable(reader.get()));

        if (++entries > limits.maximumUnpackedEntries)
            return tooLarge();
        const char* rawName = archive_entry_pathname(entry);
        const QString name = rawName ? QString::fromUtf8(rawName) : QString();
        const auto parts = relativeParts(name);
        if (!parts)
            return std::unexpected(unsafe(name, u"a path that leads out of its folder"_s));
        if (parts->isEmpty())
            continue; // the archive's own top folder, "./"
        for (qsizetype depth = 1; depth < parts->size(); ++depth)
            if (unpacked.links.contains(parts->first(depth).join(u'/')))
                return std::unexpected(unsafe(name, u"a path through a link"_s));
        if (archive_entry_hardlink(entry))
            return std::unexpected(unsafe(name, u"a hard link"_s));
        const QString relative = parts->join(u'/');
        switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
            break;
        case AE_IFDIR:
            unpacked.folders.insert(relative);
            break;
        case AE_IFLNK: {
            const char* target = archive_entry_symlink(entry);
            const auto resolved = target ? resolvedInside(*parts, QString::fromUtf8(target), unpacked) : std::nullopt;
            if (!resolved)
                return std::unexpected(unsafe(name, u"a link that leads out of its folder"_s));
            unpacked.links.insert(relative, *resolved);
            break;
        }
        default:
            return std::unexpected(unsafe(name, u"something that is not a file, folder or link"_s));
        }

        // The folders above an entry are made with it.
        for (qsizetype depth = 1; depth < parts->size(); ++depth)
            unpacked.folders.insert(parts->first(depth).join(u'/'));

        archive_entry_set_pathname(entry, QFile::encodeName(root + u'/' + relative).constData());
        // Plain permissions only: no set-user-id or set-group-id programs from an update.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        if (archive_write_header(writer.get(), entry) < ARCHIVE_OK)
            return std::unexpected(unreadable(writer.get()));
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            const int data = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (data == ARCHIVE_EOF)
                break;
            if (data < ARCHIVE_WARN)
                return std::unexpected(unreadable(reader.get()));
            // Counted as written, whatever the entry's header claims.
            unpackedBytes += qint64(size);
            if (unpackedBytes > limits.maximumUnpackedBytes)
                return tooLarge();
            if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_OK)
                return std::unexpected(unreadable(writer.get()));
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_OK)
            return std::unexpected(unreadable(writer.get()));
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return std::unexpected(unreadable(writer.get()));
    return {};
}

std::expected<ApplicationRecord, UpdateError> readApplicationRecord(const QString& folder)
{
    const auto notAnApplication = [] {
        return std::unexpected(
            UpdateError{UpdateError::Kind::wrongApplication, u"The update holds no Korvane version record."_s});
    };
    QFile file(folder + u'/' + applicationRecordFileName.toString());
    if (!file.open(QIODevice::ReadOnly) || file.size() > qint64{1024} * 1024)
        return notAnApplication();
    const QJsonObject info = QJsonDocument::fromJson(file.readAll()).object();
    const auto text = [&info](QStringView key) { return info.value(key).toString(); };
    ApplicationRecord record{text(info_key::applicationId), text(info_key::buildVersion), text(info_key::shortVersion)};
    if (record.identifier.isEmpty() || record.version.isEmpty())
        return notAnApplication();
    return record;
}

} // namespace korvane::platform
