// GLib's headers name a struct field "signals": they must come before any Qt header.
#include <libsecret/secret.h>

#include "core/stores/CredentialStore.h"

#include "core/errors/CredentialDecodingError.h"
#include "core/errors/StorageError.h"
#include "core/records/UuidText.h"

#include <QAbstractEventDispatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <coroutine>
#include <functional>
#include <memory>

namespace brisquel {
namespace {

// The keychain code nearest to any other failure of the Secret Service.
constexpr qint32 statusInternalComponent = -2070;
constexpr qint32 statusNotAvailable = CredentialStore::statusNotAvailable;
constexpr qint32 statusInteractionNotAllowed = CredentialStore::statusInteractionNotAllowed;
constexpr qint32 statusUserCanceled = CredentialStore::statusUserCanceled;

// The access group is always stored, empty when the store has none: the Secret Service matches
// only the attributes it is given, so leaving it out would let a store without a group see the
// items of every group.
SecretSchema makeCredentialSchema()
{
    // Zero-initialized, so the attribute slots after the third have null names, which ends
    // libsecret's attribute list.
    SecretSchema schema{};
    schema.name = "com.pelmorasket.brisquel.Credential";
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[2] = {"access-group", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
}
// Built once; its address goes to every search, store and attribute build, so it must outlive them
// all.
const SecretSchema credentialSchema = makeCredentialSchema();

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

// Releases the list cells and the reference each item holds together.
struct ItemListFree {
    void operator()(GList *items) const { g_list_free_full(items, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

struct HashTableUnref {
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

struct ValueUnref {
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};
using Value = std::unique_ptr<SecretValue, ValueUnref>;

// Owns the GError a libsecret call may set.
class Failure {
public:
    Failure() = default;
    Failure(const Failure &) = delete;
    Failure &operator=(const Failure &) = delete;
    ~Failure() { g_clear_error(&m_error); }

    GError **out() { return &m_error; }
    bool isSet() const { return m_error != nullptr; }
    [[noreturn]] void raise() const { throw StorageError::keychain(status()); }

    // An unset error and any unrecognized domain or code become statusInternalComponent. A locked
    // object maps to interaction not allowed and a missing one to item not found. I/O failures and
    // bus or service-start failures map to not available.
    qint32 status() const
    {
        if (!m_error)
            return statusInternalComponent;
        if (m_error->domain == SECRET_ERROR) {
            switch (m_error->code) {
            case SECRET_ERROR_IS_LOCKED:
                return statusInteractionNotAllowed;
            case SECRET_ERROR_NO_SUCH_OBJECT:
                return CredentialStore::statusItemNotFound;
            default:
                return statusInternalComponent;
            }
        }
        // Failures of the bus connection itself.
        if (m_error->domain == G_IO_ERROR)
            return statusNotAvailable;
        if (m_error->domain == G_DBUS_ERROR) {
            switch (m_error->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_DISCONNECTED:
            case G_DBUS_ERROR_NO_REPLY:
            case G_DBUS_ERROR_TIMEOUT:
            case G_DBUS_ERROR_TIMED_OUT:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_FORK_FAILED:
            case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
            case G_DBUS_ERROR_SPAWN_FAILED:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
                return statusNotAvailable;
            default:
                return statusInternalComponent;
            }
        }
        return statusInternalComponent;
    }

private:
    GError *m_error = nullptr;
};

// Awaits one asynchronous libsecret call. start() begins it with the callback and its data;
// the coroutine resumes from that callback, on the main thread, with the result for the
// call's _finish function.
class AsyncCall {
public:
    using Start = std::function<void(GAsyncReadyCallback, gpointer)>;
    explicit AsyncCall(Start start) : m_start(std::move(start)) { }

    bool await_ready() const noexcept { return false; }
    // The handle is stored before start runs because finished resumes it. this is the callback's
    // data, and it stays valid because the awaiter lives in the suspended coroutine's frame.
    void await_suspend(std::coroutine_handle<> waiter)
    {
        m_waiter = waiter;
        m_start(&AsyncCall::finished, this);
    }
    ObjectPtr<GAsyncResult> await_resume() { return std::move(m_result); }

private:
    static void finished(GObject *, GAsyncResult *result, gpointer call)
    {
        auto *self = static_cast<AsyncCall *>(call);
        // The result is only lent for the callback, so a reference is taken to keep it for the
        // _finish call after resuming.
        self->m_result.reset(G_ASYNC_RESULT(g_object_ref(result)));
        self->m_waiter.resume();
    }

    Start m_start;
    std::coroutine_handle<> m_waiter;
    ObjectPtr<GAsyncResult> m_result;
};

// libsecret answers through GLib's default main context. Qt's GLib event dispatcher (the
// default here) turns it; under any other dispatcher no answer would ever come.
bool answersCanArrive()
{
    const QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    // inherits compares class names, so a dispatcher derived from the GLib one also passes.
    return dispatcher && dispatcher->inherits("QEventDispatcherGlib");
}

QCoro::Task<ObjectPtr<SecretService>> connectToService()
{
    // Fails at once as not available instead of awaiting a callback that could never come.
    if (!answersCanArrive())
        throw StorageError::keychain(statusNotAvailable);
    const ObjectPtr<GAsyncResult> result = co_await AsyncCall([](GAsyncReadyCallback done, gpointer call) {
        secret_service_get(SECRET_SERVICE_OPEN_SESSION, nullptr, done, call);
    });
    Failure failure;
    ObjectPtr<SecretService> service(secret_service_get_finish(result.get(), failure.out()));
    if (!service)
        failure.raise();
    co_return std::move(service);
}

// A locked item or collection the service would not unlock. Without an error the prompt was
// dismissed; the service reports it the same way when it has no prompt to show.
[[noreturn]] void raiseLocked()
{
    throw StorageError::keychain(statusUserCanceled);
}

QCoro::Task<ItemList> search(SecretService *service, GHashTable *identity, SecretSearchFlags flags)
{
    const ObjectPtr<GAsyncResult> result = co_await AsyncCall([&](GAsyncReadyCallback done, gpointer call) {
        // SECRET_SEARCH_UNLOCK lets the service try to unlock matches; any item still locked
        // afterwards is reported as a dismissed prompt.
        secret_service_search(service, &credentialSchema, identity, SecretSearchFlags(flags | SECRET_SEARCH_UNLOCK),
                              nullptr, done, call);
    });
    Failure failure;
    ItemList list(secret_service_search_finish(service, result.get(), failure.out()));
    // No match gives a null list, not a failure, so success is judged from the error alone.
    if (failure.isSet())
        failure.raise();
    for (GList *entry = list.get(); entry; entry = entry->next) {
        if (secret_item_get_locked(SECRET_ITEM(entry->data)))
            raiseLocked();
    }
    co_return std::move(list);
}

// Replaces the value of every matching item. Answers the status of the update.
QCoro::Task<qint32> update(GList *items, SecretValue *value)
{
    // Stops at the first failing item and answers its status; items before it keep the new value.
    for (GList *entry = items; entry; entry = entry->next) {
        SecretItem *item = SECRET_ITEM(entry->data);
        const ObjectPtr<GAsyncResult> result = co_await AsyncCall(
            [&](GAsyncReadyCallback done, gpointer call) { secret_item_set_secret(item, value, nullptr, done, call); });
        Failure failure;
        if (!secret_item_set_secret_finish(item, result.get(), failure.out()))
            co_return failure.status();
    }
    // An empty list answers item not found, which save takes as the cue to add.
    co_return items ? CredentialStore::statusSuccess : CredentialStore::statusItemNotFound;
}

QCoro::Task<void> unlock(SecretService *service, SecretCollection *collection)
{
    // The list does not own the collection, so only its cells are freed afterwards.
    GList *objects = g_list_append(nullptr, collection);
    const ObjectPtr<GAsyncResult> result = co_await AsyncCall(
        [&](GAsyncReadyCallback done, gpointer call) { secret_service_unlock(service, objects, nullptr, done, call); });
    g_list_free(objects);
    Failure failure;
    // The list of unlocked objects is not requested; the error and the collection's own locked
    // flag decide the outcome.
    secret_service_unlock_finish(service, result.get(), nullptr, failure.out());
    if (failure.isSet())
        failure.raise();
    if (secret_collection_get_locked(collection))
        raiseLocked();
}

QCoro::Task<void> add(SecretService *service, GHashTable *identity, QUuid id, SecretValue *value)
{
    // The service creates the default collection when there is none; a locked one is ours to unlock.
    const ObjectPtr<GAsyncResult> found = co_await AsyncCall([&](GAsyncReadyCallback done, gpointer call) {
        secret_collection_for_alias(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, done, call);
    });
    Failure failure;
    // A null collection without an error skips the unlock and goes on to store.
    const ObjectPtr<SecretCollection> collection(secret_collection_for_alias_finish(found.get(), failure.out()));
    if (failure.isSet())
        failure.raise();
    if (collection && secret_collection_get_locked(collection.get()))
        co_await unlock(service, collection.get());

    const QByteArray label = (QStringLiteral("Brisquel connection ") + uuidText(id)).toUtf8();
    const ObjectPtr<GAsyncResult> stored = co_await AsyncCall([&](GAsyncReadyCallback done, gpointer call) {
        secret_service_store(service, &credentialSchema, identity, SECRET_COLLECTION_DEFAULT, label.constData(), value,
                             nullptr, done, call);
    });
    // failure is reused here; it is still unset, since a set error threw above.
    if (!secret_service_store_finish(service, stored.get(), failure.out()))
        failure.raise();
}

QCoro::Task<void> deleteItems(GList *items)
{
    for (GList *entry = items; entry; entry = entry->next) {
        SecretItem *item = SECRET_ITEM(entry->data);
        const ObjectPtr<GAsyncResult> result = co_await AsyncCall(
            [&](GAsyncReadyCallback done, gpointer call) { secret_item_delete(item, nullptr, done, call); });
        Failure failure;
        // An item already gone counts as deleted; any other failure stops the loop, leaving later
        // items in place.
        if (!secret_item_delete_finish(item, result.get(), failure.out())
            && failure.status() != CredentialStore::statusItemNotFound)
            failure.raise();
    }
}

// The identity of one connection's item. The data-protection flag has no counterpart here: there
// is one Secret Service per session.
Attributes identityOf(const std::optional<QString> &accessGroup, const QUuid &id)
{
    // The id's text is the account, so each connection has its own item within a service and
    // access group.
    const QByteArray account = uuidText(id).toUtf8();
    const QByteArray group = accessGroup.value_or(QString()).toUtf8();
    return Attributes(secret_attributes_build(&credentialSchema, "service", CredentialStore::service, "account",
                                              account.constData(), "access-group", group.constData(), nullptr));
}

} // namespace

CredentialStore::CredentialStore(std::optional<QString> accessGroup, bool dataProtection)
    : m_accessGroup(std::move(accessGroup)), m_dataProtection(dataProtection)
{
}

QCoro::Task<void> CredentialStore::save(Credential credential, QUuid id) const
{
    // Identity and value are built before the first suspension and live in the coroutine frame, so
    // the raw pointers passed to the awaited calls stay valid throughout.
    const Attributes identity = identityOf(m_accessGroup, id);
    const QByteArray json = QJsonDocument(credential.toJson()).toJson(QJsonDocument::Compact);
    const Value value(secret_value_new(json.constData(), json.size(), "application/json"));

    const ObjectPtr<SecretService> keyring = co_await connectToService();
    // Every matching item is updated, so duplicates all get the new value; a new item is added
    // only when none matched.
    const ItemList items = co_await search(keyring.get(), identity.get(), SECRET_SEARCH_ALL);
    const qint32 status = co_await update(items.get(), value.get());
    if (status == statusItemNotFound)
        co_await add(keyring.get(), identity.get(), id, value.get());
    else if (status != statusSuccess)
        throw StorageError::keychain(status);
}

QCoro::Task<std::optional<Credential>> CredentialStore::load(QUuid id) const
{
    const Attributes identity = identityOf(m_accessGroup, id);
    const ObjectPtr<SecretService> keyring = co_await connectToService();
    // Secrets are loaded along with the items; only the first match is read, and no match means no
    // stored credential.
    const ItemList items = co_await search(keyring.get(), identity.get(), SECRET_SEARCH_LOAD_SECRETS);
    if (!items)
        co_return std::nullopt;

    const Value value(secret_item_get_secret(SECRET_ITEM(items->data)));
    if (!value)
        throw StorageError::keychain(statusSuccess);
    gsize length = 0;
    const gchar *data = secret_value_get(value.get(), &length);

    QJsonParseError parseError;
    // The length is passed because the secret is not read as a terminated string.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(data, qsizetype(length)), &parseError);
    // Undecodable JSON, a non-object or missing keys are reported as decoding errors, apart from
    // keychain failures.
    if (parseError.error != QJsonParseError::NoError)
        throw CredentialDecodingError(parseError.errorString());
    if (!document.isObject())
        throw CredentialDecodingError(QStringLiteral("not a JSON object"));
    std::optional<Credential> credential = Credential::fromJson(document.object());
    if (!credential)
        throw CredentialDecodingError(
            QStringLiteral("\"accessKeyId\" or \"secretAccessKey\" is missing or not a string"));
    co_return credential;
}

QCoro::Task<void> CredentialStore::remove(QUuid id) const
{
    const Attributes identity = identityOf(m_accessGroup, id);
    const ObjectPtr<SecretService> keyring = co_await connectToService();
    const ItemList items = co_await search(keyring.get(), identity.get(), SECRET_SEARCH_ALL);
    // No match deletes nothing and returns normally; search still throws for a locked or
    // unreachable service.
    co_await deleteItems(items.get());
}

} // namespace brisquel
