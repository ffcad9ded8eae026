/*
 * Each named factory makes an error of one kind, fills only the fields that kind uses and then
 * freezes its description as UTF-8, so what() returns a pointer into bytes the object keeps.
 * errorDescription() builds the on-screen message from the kind and fields, and equality compares
 * every field but the frozen bytes.
 */
#include "core/errors/StorageError.h"

#include <QLocale>

namespace brisquel {

StorageError::StorageError(Kind kind) : m_kind(kind)
{
}

void StorageError::freeze()
{
    // Must run after the fields are set: what() keeps the text as it was at this call, so a field
    // changed later would not show in it.
    m_what = errorDescription().toUtf8();
}

StorageError StorageError::invalidConfig(const QString &message)
{
    StorageError e(Kind::invalidConfig);
    e.m_text = message;
    e.freeze();
    return e;
}

StorageError StorageError::accessDenied(const QString &operation)
{
    StorageError e(Kind::accessDenied);
    e.m_text = operation;
    e.freeze();
    return e;
}

StorageError StorageError::network(const TransportFailure &failure)
{
    StorageError e(Kind::network);
    e.m_transport = failure;
    e.freeze();
    return e;
}

StorageError StorageError::vendor(const QString &code, const QString &message, int status)
{
    StorageError e(Kind::vendor);
    e.m_code = code;
    e.m_text = message;
    e.m_status = status;
    e.freeze();
    return e;
}

// Kind stays vendor so callers treat it like any service error; m_bareStatus makes the description
// the text alone, e.g. 503 with "503 Service Unavailable" gives code HTTP503 and "The service
// answered 503 Service Unavailable."
StorageError StorageError::httpStatus(int status, const QString &statusText)
{
    StorageError e(Kind::vendor);
    e.m_code = QStringLiteral("HTTP") + QString::number(status);
    e.m_text = QStringLiteral("The service answered ") + statusText + QLatin1Char('.');
    e.m_status = status;
    e.m_bareStatus = true;
    e.freeze();
    return e;
}

StorageError StorageError::tooLarge(qint64 limit)
{
    StorageError e(Kind::tooLarge);
    e.m_limit = limit;
    e.freeze();
    return e;
}

StorageError StorageError::keychain(qint32 status)
{
    StorageError e(Kind::keychain);
    // The keychain status shares m_status with the vendor HTTP status; keychainStatus() reads it
    // back.
    e.m_status = status;
    e.freeze();
    return e;
}

// Kinds that carry no data: the constructor and freeze() are all they need.
#define BRISQUEL_PLAIN_ERROR(name)                                                                                     \
    StorageError StorageError::name()                                                                                  \
    {                                                                                                                  \
        StorageError e(Kind::name);                                                                                    \
        e.freeze();                                                                                                    \
        return e;                                                                                                      \
    }
BRISQUEL_PLAIN_ERROR(invalidCredentials)
BRISQUEL_PLAIN_ERROR(noSuchBucket)
BRISQUEL_PLAIN_ERROR(noSuchKey)
BRISQUEL_PLAIN_ERROR(readOnlyToken)
BRISQUEL_PLAIN_ERROR(cancelled)
#undef BRISQUEL_PLAIN_ERROR

QString StorageError::binaryByteCount(qint64 bytes)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // Divides by 1024 until the magnitude is below 1024, stopping at TB, e.g. 1536 gives 1.5 in
    // unit KB, while 1000 stays 1000 B.
    while (unit < 4 && (value >= 1024.0 || value <= -1024.0)) {
        value /= 1024.0;
        ++unit;
    }
    // At most two decimals, trailing zeros dropped: 5 TB, 1.5 GB.
    QString number = QLocale::c().toString(value, 'f', unit == 0 ? 0 : 2);
    // Only a number with a decimal point loses trailing zeros: "1.50" becomes "1.5" and "5.00"
    // becomes "5", while "1000" in bytes keeps its zeros.
    if (number.contains(QLatin1Char('.'))) {
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        if (number.endsWith(QLatin1Char('.')))
            number.chop(1);
    }
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString StorageError::errorDescription() const
{
    switch (m_kind) {
    case Kind::invalidConfig:
        return m_text;
    case Kind::accessDenied:
        return QStringLiteral("This token is not allowed to ") + m_text + QLatin1Char('.');
    case Kind::network:
        return m_transport.description;
    case Kind::vendor:
        // httpStatus errors already name the status in their text, so code and status are not
        // repeated.
        if (m_bareStatus)
            return m_text;
        return m_code + QStringLiteral(" (") + QString::number(m_status) + QStringLiteral("): ") + m_text;
    case Kind::tooLarge:
        return QStringLiteral("File exceeds the ") + binaryByteCount(m_limit) + QStringLiteral(" limit.");
    case Kind::keychain:
        return QStringLiteral("Keychain error ") + QString::number(m_status) + QLatin1Char('.');
    case Kind::invalidCredentials:
        return QStringLiteral("The access key or secret key is wrong.");
    case Kind::noSuchBucket:
        return QStringLiteral("That bucket does not exist on this endpoint.");
    case Kind::noSuchKey:
        return QStringLiteral("That file no longer exists in the bucket.");
    case Kind::readOnlyToken:
        return QStringLiteral("This token can read but not write. Create one with Object Read & Write.");
    case Kind::cancelled:
        return QStringLiteral("Cancelled.");
    }
    // Reached only for a value outside the enumeration.
    return {};
}

bool StorageError::operator==(const StorageError &o) const
{
    return m_kind == o.m_kind && m_text == o.m_text && m_code == o.m_code && m_status == o.m_status
        && m_limit == o.m_limit && m_transport == o.m_transport && m_bareStatus == o.m_bareStatus;
}

} // namespace brisquel
