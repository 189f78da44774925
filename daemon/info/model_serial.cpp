// "AT+GMM", "AT+CGMM" and "AT+SERIALNO": the product model and the factory
// serial number, sent as they stand.
#include <cutils/properties.h>

#include <cstring>

#include "daemon_log.h"
#include "handlers.h"
#include "probes.h"

namespace {

constexpr char MODEL_PROPERTY[] = "ro.product.model";
constexpr char MODEL_DEFAULT[] = "\r\nXX-XXXXX\r\n";
constexpr char SERIAL_NUMBER_PATH[] = "/efs/FactoryApp/serial_no";

int append_model(char* buffer, int length, const char* name) {
    char model[PROPERTY_VALUE_MAX] = {};
    int n = property_get(MODEL_PROPERTY, model, MODEL_DEFAULT);
    LOGD("[%s]: [%s]\n", MODEL_PROPERTY, model);
    int end = at_reply_append(buffer, length, model, n);
    LOGD("%s:len %d \n", name, end);
    return end;
}

}  // namespace

int dr_process_gmm(char* buffer, int length) {
    return append_model(buffer, length, "dr_process_gmm");
}

int dr_process_cgmm(char* buffer, int length) {
    return append_model(buffer, length, "dr_process_cgmm");
}

int dr_process_serialno(char* buffer, int length) {
    char serial[100] = {};  // at most 99 bytes read, always ending in a zero
    load_file_bytes(SERIAL_NUMBER_PATH, serial, 99);
    int end = at_reply_append(buffer, length, serial, static_cast<int>(strlen(serial)));
    LOGD("%s:len %d \n", "dr_process_serialno", end);
    return end;
}
