#pragma once
// Exceptions carry a class name because the user-visible error texts show
// "<class name> / <message>", in the style the programs have always used.
#include <QString>
#include <exception>
#include <string>

namespace platform {

class Exception : public std::exception {
public:
    explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}
    virtual QString className() const { return QStringLiteral("Exception"); }
    QString message() const { return message_; }
    const char *what() const noexcept override { return utf8_.c_str(); }
    // "<class name> / <message>" as shown in error boxes.
    QString classAndMessage(const QString &separator = QStringLiteral(" / ")) const
    {
        return className() + separator + message_;
    }

private:
    QString message_;
    std::string utf8_;
};

#define VELMORA_EXCEPTION(Name, Base)                                           \
    class Name : public Base {                                                  \
    public:                                                                     \
        using Base::Base;                                                       \
        QString className() const override { return QStringLiteral(#Name); }    \
    };

VELMORA_EXCEPTION(EInOutError, Exception)
VELMORA_EXCEPTION(EStreamError, Exception)
VELMORA_EXCEPTION(EFOpenError, EStreamError)
VELMORA_EXCEPTION(EFCreateError, EStreamError)
VELMORA_EXCEPTION(EReadError, EStreamError)
VELMORA_EXCEPTION(EWriteError, EStreamError)
VELMORA_EXCEPTION(EConvertError, Exception)
VELMORA_EXCEPTION(ERegistryException, Exception)
VELMORA_EXCEPTION(EIniFileException, Exception)
VELMORA_EXCEPTION(EDatabaseError, Exception)

// Text for an arbitrary caught exception: our own ones keep their class name.
inline QString describeException(const std::exception &e, const QString &separator = QStringLiteral(" / "))
{
    if (auto *own = dynamic_cast<const Exception *>(&e))
        return own->classAndMessage(separator);
    return QStringLiteral("Exception") + separator + QString::fromLocal8Bit(e.what());
}

} // namespace platform
