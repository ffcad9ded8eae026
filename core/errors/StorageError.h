#pragma once

#include <QString>
#include <exception>

namespace brisquel {

// The one error type of the core. errorDescription() is the message screens show.
class StorageError : public std::exception {
public:
    enum class Kind {
        invalidConfig,
        accessDenied,
        network,
        vendor,
        tooLarge,
        keychain,
        invalidCredentials,
        noSuchBucket,
        noSuchKey,
        readOnlyToken,
        cancelled,
    };

    // A transport failure of the HTTP client: its numeric code and its own description.
    struct TransportFailure {
        int code = 0;
        QString description;
        bool operator==(const TransportFailure &) const = default;
    };

    static StorageError invalidConfig(const QString &message);
    static StorageError accessDenied(const QString &operation);
    static StorageError network(const TransportFailure &failure);
    static StorageError vendor(const QString &code, const QString &message, int status);
    // A vendor error for an answer that carried no error document: code "HTTP<status>", and a
    // description that says what the service answered ("The service answered 503 Service Unavailable.").
    static StorageError httpStatus(int status, const QString &statusText);
    static StorageError tooLarge(qint64 limit);
    static StorageError keychain(qint32 status);
    static StorageError invalidCredentials();
    static StorageError noSuchBucket();
    static StorageError noSuchKey();
    static StorageError readOnlyToken();
    static StorageError cancelled();

    Kind kind() const { return m_kind; }
    // invalidConfig: the message; accessDenied: the operation word; vendor: the service's message.
    const QString &message() const { return m_text; }
    const QString &operation() const { return m_text; }
    const QString &code() const { return m_code; }
    int status() const { return m_status; }
    qint64 limit() const { return m_limit; }
    qint32 keychainStatus() const { return static_cast<qint32>(m_status); }
    const TransportFailure &transport() const { return m_transport; }

    QString errorDescription() const;
    const char *what() const noexcept override { return m_what.constData(); }

    bool operator==(const StorageError &other) const;

    // Byte count in 1024-based units with short names and no needless digits ("5 TB").
    static QString binaryByteCount(qint64 bytes);

private:
    explicit StorageError(Kind kind);
    void freeze();

    Kind m_kind;
    QString m_text;
    QString m_code;
    int m_status = 0;
    qint64 m_limit = 0;
    TransportFailure m_transport;
    bool m_bareStatus = false;
    QByteArray m_what;
};

} // namespace brisquel
