/*
 * Converts an HTML page to a Word 97 .doc. It writes the page into a temporary directory, runs a
 * found soffice or libreoffice headless on it with a throwaway profile, and reads back the file
 * produced. Any failure along the way gives an empty array.
 */
#include "viewer/export/WordExport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace viewer {

QString findOfficeConverter()
{
    // soffice is looked for first, so it wins when both are on PATH.
    for (const char *name : {"soffice", "libreoffice"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

QByteArray convertHtmlToDoc(const QByteArray &html)
{
    const QString office = findOfficeConverter();
    if (office.isEmpty())
        return QByteArray();
    QTemporaryDir work;
    if (!work.isValid())
        return QByteArray();
    const QString input = work.filePath(QStringLiteral("Protokoll.html"));
    QFile in(input);
    // The page must be fully written and flushed before the converter opens it; a short write
    // gives up.
    if (!in.open(QIODevice::WriteOnly) || in.write(html) != html.size() || !in.flush())
        return QByteArray();
    in.close();

    // A profile of its own: with the user's profile a running LibreOffice
    // would take the job over and the command return before the file exists.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(office, {QStringLiteral("-env:UserInstallation=")
                               + QUrl::fromLocalFile(work.filePath(QStringLiteral("profile"))).toString(),
                           QStringLiteral("--headless"), QStringLiteral("--norestore"),
                           QStringLiteral("--infilter=HTML (StarWriter)"), QStringLiteral("--convert-to"),
                           QStringLiteral("doc:MS Word 97"), QStringLiteral("--outdir"), work.path(), input});
    if (!process.waitForStarted(10000))
        return QByteArray();
    // After two minutes the converter is killed and given five seconds to end, before the
    // temporary directory is removed on return.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(5000);
        return QByteArray();
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QByteArray();
    // The converter names its output after the input with the .doc extension, in the directory
    // given by --outdir.
    QFile out(work.filePath(QStringLiteral("Protokoll.doc")));
    if (!out.open(QIODevice::ReadOnly))
        return QByteArray();
    return out.readAll();
}

} // namespace viewer
