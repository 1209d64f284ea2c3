#pragma once
// The Word format: the log's HTML page converted by an installed LibreOffice
// running headless. Without LibreOffice there is no Word document.
#include <QByteArray>
#include <QString>

namespace viewer {

// The program that converts ("soffice" or "libreoffice" on PATH), or empty.
QString findOfficeConverter();

// The .doc file's bytes for an HTML page; empty when the conversion failed or
// no converter is installed.
QByteArray convertHtmlToDoc(const QByteArray &html);

} // namespace viewer
