#ifndef VANTOREL_WEB_DISCORD_FAMILY_H_
#define VANTOREL_WEB_DISCORD_FAMILY_H_

#include <memory>
#include <mutex>
#include <string>

#include "config/settings.h"
#include "web/pages.h"
#include "web/request.h"

// The Discord settings family: the Discord client in force, its settings
// form and its test post.
namespace vantorel::discord {
class Client;
}  // namespace vantorel::discord

namespace vantorel::web {

class RouteTable;

// discordFormView is what the form "discord_config" reads of a client;
// the address shows only to a request from this PC (local).
View discordFormView(const discord::Client& c, bool local);

// DiscordFamily keeps the Discord client in force and answers the Discord
// settings routes (web/discord_config.cpp). The form writes the settings
// file (its path may be empty: nothing is kept) and shows its pieces
// through the server's pages.
//
// Thread-safe: mu_ guards the client and is held for a whole form
// request, the settings write included, so two saves never cross.
class DiscordFamily {
 public:
  DiscordFamily(const config::Settings& settings, const Pages& pages) : settings_(settings), pages_(pages) {}

  // Register adds the family's rows to the table.
  void Register(RouteTable& table) const;

  // SetClient puts a Discord client in force; Client gives it, or null.
  void SetClient(std::shared_ptr<const discord::Client> c);
  std::shared_ptr<const discord::Client> Client() const;

 private:
  void handleWebConfigDiscord(const Request& r, Response& w) const;
  void handleWebConfigDiscordTest(const Request& r, Response& w) const;

  const config::Settings& settings_;
  const Pages& pages_;
  mutable std::mutex mu_;
  mutable std::shared_ptr<const discord::Client> client_;  // the form replaces it
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_DISCORD_FAMILY_H_
