// The link as an ASCOM Alpaca telescope: the management API (/management/...) and
// telescope number 0 (/api/v1/telescope/0/...), answered from HTTP requests as plain
// values (http_message.h), so that every member is tested without a socket. The daemon
// that carries them is the page's (http_service.h); discovery is alpaca_discovery.h.
//
// The telescope is the stored position: RightAscension and Declination are the place
// of date the program last stored, a slew is a GoTo through the Mount exactly as an
// LX200 :MS# is (the move report, the store, the refusals), a sync is :CM#'s store.
// Members are rows of a table (alpaca.cpp): their name, their HTTP method, whether they
// need a connection, and what answers them; every member of the interface the link
// cannot honour answers "not implemented", never a 404.
//
// The protocol's rules as the handler keeps them:
//   - Every JSON answer carries ClientTransactionID as the client sent it (0 when it did
//     not, or sent something that is not one) and a rising ServerTransactionID.
//   - GET parameters are found by name in any case; PUT parameters come in the form
//     body, by their exact names.
//   - A missing or malformed parameter is HTTP 400 with a plain-text reason; a value out
//     of range is the Alpaca error 0x401 with HTTP 200; a telescope member asked before
//     the client connected is 0x407; a GoTo or sync refused is 0x500 (below the
//     horizon) or 0x501 (anything else), its message the reason.
//   - Each client (by its ClientID) has its own connection and its own target, so that
//     one client disconnecting or setting a target never changes another's.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/http_message.h"
#include "link/mount.h"

namespace puntamov::link {

// Alpaca's error numbers.
namespace alpaca_error {
inline constexpr int kNotImplemented = 0x400;
inline constexpr int kInvalidValue = 0x401;
inline constexpr int kValueNotSet = 0x402;
inline constexpr int kNotConnected = 0x407;
inline constexpr int kActionNotImplemented = 0x40C;
inline constexpr int kBelowHorizon = 0x500;  // a GoTo refused: the target has not risen
inline constexpr int kRefused = 0x501;       // a GoTo or sync refused for another reason
}  // namespace alpaca_error

// What the management API says of this link.
struct AlpacaIdentity {
  std::string unique_id;  // configureddevices' UniqueID (alpaca_unique_id)
  std::string version;    // the link's version
  std::string location;   // the machine's name
};

// A UniqueID in the form of a UUID, the same for the same machine and drive C from one
// run to the next, different for another drive C: a hash of both, written nowhere.
std::string alpaca_unique_id(std::string_view machine, std::string_view drive_c);

// How many clients (ClientIDs) the device keeps a connection and a target for; the one
// least recently heard from is forgotten for a new one.
inline constexpr std::size_t kAlpacaClients = 32;

class AlpacaDevice {
 public:
  // The time now as Unix seconds (UTC); the real clock when empty.
  using Clock = std::function<double()>;

  AlpacaDevice(Mount& mount, AlpacaIdentity identity, Clock clock = {});

  // The answer to one request whose path begins with "/management/" or "/api/v1/".
  HttpAnswer answer(const HttpRequest& request);

  // What a row of the table reaches (alpaca.cpp).
  struct ClientState {
    std::uint32_t id = 0;
    bool connected = false;
    std::optional<double> target_ra;   // hours
    std::optional<double> target_dec;  // degrees
    std::uint64_t heard = 0;           // when it was last heard from, in requests
  };
  struct Access;

 private:
  ClientState& client(std::uint32_t id);

  Mount& mount_;
  AlpacaIdentity identity_;
  Clock clock_;
  std::uint32_t server_transaction_ = 0;
  std::uint64_t requests_ = 0;
  std::vector<ClientState> clients_;
};

}  // namespace puntamov::link
