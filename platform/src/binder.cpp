// Host stand-in of the platform's binder library: parcels, a service manager
// and the one system service the daemon asks, the activity manager's
// current-user query.
//
// The activity service's answers come from the key=value file named by
// ANDROID_BINDER_ACTIVITY (the test writes it):
//   status=N     what transact returns (default 0)
//   exception=N  the reply's exception code (default 0)
//   user=N       the current user's id (default 0)
// Without that file there is no "activity" service. Every transaction
// received is appended to the file named by ANDROID_BINDER_RECORD as one line
// "<service> <interface token> <code>".
#include <binder/IServiceManager.h>
#include <binder/Parcel.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace android {

namespace {

// The platform's strict-mode word that precedes every interface token.
constexpr int32_t STRICT_MODE_PENALTY_GATHER = 0x40 << 16;
constexpr int32_t EXCEPTION_SECURITY = -1;
constexpr uint32_t GET_CURRENT_USER_TRANSACTION = 145;
constexpr char ACTIVITY_INTERFACE[] = "android.app.IActivityManager";

struct ActivityAnswers {
    status_t status = NO_ERROR;
    int32_t exception = 0;
    int32_t user = 0;
};

const char* env_path(const char* name) {
    const char* path = getenv(name);
    return (path && *path) ? path : nullptr;
}

// false when the answers file does not exist (no service).
bool load_answers(ActivityAnswers* answers) {
    const char* path = env_path("ANDROID_BINDER_ACTIVITY");
    if (!path)
        return false;
    FILE* f = fopen(path, "re");
    if (!f)
        return false;
    char line[128];
    while (fgets(line, sizeof(line), f)) {
        char* equals = strchr(line, '=');
        if (!equals)
            continue;
        *equals = 0;  // line now holds the key alone
        auto value = static_cast<int32_t>(strtol(equals + 1, nullptr, 10));
        if (strcmp(line, "status") == 0)
            answers->status = value;
        else if (strcmp(line, "exception") == 0)
            answers->exception = value;
        else if (strcmp(line, "user") == 0)
            answers->user = value;
    }
    fclose(f);
    return true;
}

void record_transaction(const char* service, const String16& token, uint32_t code) {
    const char* path = env_path("ANDROID_BINDER_RECORD");
    if (!path)
        return;
    char text[String16::MAX_LENGTH + 1];
    token.utf8(text, sizeof(text));
    if (FILE* f = fopen(path, "ae")) {
        fprintf(f, "%s %s %u\n", service, text, code);
        fclose(f);
    }
}

class ActivityService : public IBinder {
   public:
    status_t transact(uint32_t code, const Parcel& data, Parcel* reply,
                      uint32_t /*flags*/) override {
        data.setDataPosition(0);
        data.readInt32();  // strict-mode word
        String16 token = data.readString16();
        record_transaction("activity", token, code);
        ActivityAnswers answers;
        if (!load_answers(&answers))
            return DEAD_OBJECT;  // the service went away
        if (answers.status != NO_ERROR)
            return answers.status;
        if (code != GET_CURRENT_USER_TRANSACTION)
            return UNKNOWN_TRANSACTION;
        if (!reply)
            return BAD_VALUE;
        if (!(token == String16(ACTIVITY_INTERFACE))) {
            reply->writeInt32(EXCEPTION_SECURITY);
            return NO_ERROR;
        }
        reply->writeInt32(answers.exception);
        if (answers.exception == 0) {
            // The user record: its id first, then what the daemon ignores.
            reply->writeInt32(answers.user);
            reply->writeString16(String16(answers.user == 0 ? "Owner" : "User"));
        }
        reply->setDataPosition(0);
        return NO_ERROR;
    }
};

class ServiceManager : public IServiceManager {
   public:
    sp<IBinder> getService(const String16& name) const override {
        ActivityAnswers answers;
        if (name == String16("activity") && load_answers(&answers))
            return sp<IBinder>(new ActivityService());
        return sp<IBinder>();
    }
};

}  // namespace

sp<IServiceManager> defaultServiceManager() {
    return sp<IServiceManager>(new ServiceManager());
}

status_t Parcel::writeInterfaceToken(const String16& interface) {
    // Both items or neither.
    if (MAX_ITEMS - item_count_ < 2 || interface.size() > MAX_TEXT - text_used_)
        return NO_MEMORY;
    writeInt32(STRICT_MODE_PENALTY_GATHER);
    return writeString16(interface);
}

status_t Parcel::writeInt32(int32_t value) {
    if (item_count_ == MAX_ITEMS)
        return NO_MEMORY;
    items_[item_count_++] = Item{value, 0, 0, false};
    return NO_ERROR;
}

status_t Parcel::writeString16(const String16& text) {
    static_assert(MAX_TEXT <= UINT16_MAX, "text positions fit an item");
    size_t length = text.size();
    if (item_count_ == MAX_ITEMS || length > MAX_TEXT - text_used_)
        return NO_MEMORY;
    memcpy(text_ + text_used_, text.string(), length * sizeof(char16_t));
    items_[item_count_++] =
        Item{0, static_cast<uint16_t>(text_used_), static_cast<uint16_t>(length), true};
    text_used_ += length;
    return NO_ERROR;
}

status_t Parcel::readInt32(int32_t* value) const {
    if (position_ >= item_count_ || items_[position_].is_text)
        return BAD_VALUE;
    *value = items_[position_++].value;
    return NO_ERROR;
}

int32_t Parcel::readInt32() const {
    int32_t value = 0;
    readInt32(&value);
    return value;
}

int32_t Parcel::readExceptionCode() const {
    return readInt32();
}

String16 Parcel::readString16() const {
    if (position_ >= item_count_ || !items_[position_].is_text)
        return String16();
    const Item& item = items_[position_++];
    return String16(text_ + item.text_start, item.text_length);
}

bool Parcel::enforceInterface(const String16& interface) const {
    readInt32();
    return readString16() == interface;
}

}  // namespace android
