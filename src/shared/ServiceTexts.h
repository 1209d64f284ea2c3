#pragma once
// The texts of a call as the programs show and log them: the service of a
// call (from its CIP value) with its image, the status word for the reason a
// call ended, and the escaping of texts shown as mini-HTML.
#include <QString>
#include <cstdint>

// Service index 0..22 for a CIP value ordinal, -1 otherwise.
int CipToService(int cipValue);
// Empty for an index outside 0..22.
QString ServiceText(int service);
int ServiceImageIndex(int service);
// Status text for the reason a call ended.
QString ReasonText(uint16_t reason);
// Text for a reason without an own word.
QString CapiReasonText(uint16_t reason);
QString HtmlEscape(const QString &text);
// HtmlEscape plus "<", ">" and the double quote as entities: a database text
// put into markup always shows as itself.
QString HtmlQuote(const QString &text);
