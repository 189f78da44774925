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
        long value = 0;
        if (sscanf(line, "status=%ld", &value) == 1)
            answers->status = static_cast<status_t>(value);
        else if (sscanf(line, "exception=%ld", &value) == 1)
            answers->exception = static_cast<int32_t>(value);
        else if (sscanf(line, "user=%ld", &value) == 1)
            answers->user = static_cast<int32_t>(value);
    }
    fclose(f);
    return true;
}

void record_transaction(const char* service, const std::string& token, uint32_t code) {
    const char* path = env_path("ANDROID_BINDER_RECORD");
    if (!path)
        return;
    if (FILE* f = fopen(path, "ae")) {
        fprintf(f, "%s %s %u\n", service, token.c_str(), code);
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
        record_transaction("activity", token.utf8(), code);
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
    writeInt32(STRICT_MODE_PENALTY_GATHER);
    return writeString16(interface);
}

status_t Parcel::writeInt32(int32_t value) {
    Item item;
    item.value = value;
    items_.push_back(item);
    return NO_ERROR;
}

status_t Parcel::writeString16(const String16& text) {
    Item item;
    item.is_text = true;
    item.text = text;
    items_.push_back(item);
    return NO_ERROR;
}

status_t Parcel::readInt32(int32_t* value) const {
    if (position_ >= items_.size() || items_[position_].is_text)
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
    if (position_ >= items_.size() || !items_[position_].is_text)
        return String16();
    return items_[position_++].text;
}

bool Parcel::enforceInterface(const String16& interface) const {
    readInt32();
    return readString16() == interface;
}

}  // namespace android
