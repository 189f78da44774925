// The service application stand-in: connects to the daemon's
// "/data/.consocket_stream" (from the host, through the sandbox's file), reads
// the 256-byte command records and answers as the test scripts it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr char SERVICE_APP_SOCKET_DEVICE_PATH[] = "/data/.consocket_stream";
constexpr size_t SERVICE_APP_RECORD_SIZE = 256;
// The three bytes that end an exchange.
inline constexpr char SERVICE_APP_END_OF_EXCHANGE[] = "\xA0\x00\x03";

class PacerReceipts;

class ServiceAppStandIn {
   public:
    ServiceAppStandIn() = default;
    ServiceAppStandIn(const ServiceAppStandIn&) = delete;
    ServiceAppStandIn& operator=(const ServiceAppStandIn&) = delete;
    ~ServiceAppStandIn() { disconnect(); }

    // Connects to the socket at path, retrying until timeout_ms.
    bool connect_to(const std::string& path, int timeout_ms);
    void disconnect();
    bool connected() const { return fd_ >= 0; }
    // The daemon's send pacer's receipts (see RouterStandIn::use_receipts).
    void use_receipts(PacerReceipts* receipts) { receipts_ = receipts; }

    // The next whole record, or nothing on time-out or a closed connection.
    std::optional<std::string> next_record(int timeout_ms);
    // One send; waits for the daemon's receipt for it, so that each send is
    // one receive of the daemon.
    bool send_bytes(std::string_view bytes);
    // Every byte received so far and not yet taken as a record (reads what
    // has arrived without waiting).
    std::string unread();

   private:
    // Reads what has arrived into pending_, waiting at most timeout_ms for
    // the first bytes. false when nothing came or the connection ended.
    bool receive(int timeout_ms);

    int fd_ = -1;
    std::string pending_;
    PacerReceipts* receipts_ = nullptr;
    uint64_t sent_total_ = 0;
    uint64_t taken_total_ = 0;
};
