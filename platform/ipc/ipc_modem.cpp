/*
 * Sends text commands to the modem simulator over a Unix stream socket and reads back one answer
 * line, opening and closing a connection for each single command.
 */
#include "ipc_modem.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "pl_platform.h"

namespace ipc {

int modem_connect() {
  std::string path = pl_run_dir() + "/modem_sim.sock";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A path filling sun_path exactly is refused too, since strcpy also writes the ending zero.
  if (path.size() >= sizeof addr.sun_path) return -1;
  std::strcpy(addr.sun_path, path.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string modem_exchange(int fd, const std::string& command) {
  std::string line = command + "\n";
  if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
  std::string reply;
  char c;
  // Reading byte by byte leaves anything behind the line end unread in the socket for the next
  // exchange.
  while (read(fd, &c, 1) == 1) {
    if (c == '\n') return reply;
    reply += c;
  }
  return "";
}

std::string modem_command(const std::string& command) {
  int fd = modem_connect();
  if (fd < 0) return "";
  std::string reply = modem_exchange(fd, command);
  close(fd);
  return reply;
}

}  // namespace ipc
