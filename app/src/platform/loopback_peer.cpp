/*
 * Finds the user id owning the far end of a loopback TCP connection by asking the kernel's
 * sock_diag netlink service. The constructor opens the netlink socket and keeps errno if that
 * fails; owner() then returns that stored error on each call. Otherwise it reads both addresses of
 * the connection, sends one query with them swapped, and takes the uid from the reply whose
 * sequence number matches. The socket and the counter are shared by successive calls, so calls
 * must not overlap.
 */
#include "platform/loopback_peer.hpp"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/os_error.hpp"

namespace quarrow {

// diag_ is declared before open_error_, so errno is read right after socket() fails.
LoopbackPeers::LoopbackPeers()
    : diag_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)),
      open_error_(diag_ ? 0 : errno) {}

Expected<uid_t> LoopbackPeers::owner(int connected_fd) {
  if (!diag_) return make_error("the kernel's socket listing: " + os_error_text(open_error_));
  sockaddr_in local{}, peer{};
  socklen_t local_size = sizeof local, peer_size = sizeof peer;
  if (::getsockname(connected_fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
      ::getpeername(connected_fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0)
    return make_error("the connection's addresses: " + os_error_text(errno));
  if (local.sin_family != AF_INET || peer.sin_family != AF_INET)
    return make_error("the connection is not over IPv4");
  if ((ntohl(peer.sin_addr.s_addr) >> 24) != 127) return make_error("the peer is not on a loopback address");

  // One socket asked by its four addresses: the peer's, seen from its side.
  struct {
    nlmsghdr head;
    inet_diag_req_v2 ask;
  } request{};
  request.head.nlmsg_len = sizeof request;
  request.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.head.nlmsg_flags = NLM_F_REQUEST;
  request.head.nlmsg_seq = ++sequence_;
  request.ask.sdiag_family = AF_INET;
  request.ask.sdiag_protocol = IPPROTO_TCP;
  request.ask.idiag_states = ~0u;
  // Ports and addresses stay in network byte order, as both sockaddr_in and the diag id hold them.
  request.ask.id.idiag_sport = peer.sin_port;
  request.ask.id.idiag_dport = local.sin_port;
  request.ask.id.idiag_src[0] = peer.sin_addr.s_addr;
  request.ask.id.idiag_dst[0] = local.sin_addr.s_addr;
  // No cookie is known here, so the kernel is told not to compare one.
  request.ask.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.ask.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(diag_.get(), &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0)
    return make_error("the kernel's socket listing: " + os_error_text(errno));

  // An answer to an earlier question (one whose wait was cut) is passed over.
  alignas(nlmsghdr) char answer[1024];
  const nlmsghdr* head = nullptr;
  do {
    const ssize_t got = ::recv(diag_.get(), answer, sizeof answer, 0);
    if (got < 0) return make_error("the kernel's socket listing: " + os_error_text(errno));
    head = reinterpret_cast<const nlmsghdr*>(answer);
    if (!NLMSG_OK(head, static_cast<unsigned>(got)))
      return make_error("the kernel's socket listing answered nothing");
  } while (head->nlmsg_seq != sequence_);
  if (head->nlmsg_type == NLMSG_ERROR) {
    // The kernel sends the errno negated: -2 becomes 2, which is ENOENT.
    const auto* failed = static_cast<const nlmsgerr*>(NLMSG_DATA(head));
    return make_error("the peer's socket: " + os_error_text(-failed->error));
  }
  if (head->nlmsg_type != SOCK_DIAG_BY_FAMILY || head->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
    return make_error("the kernel's socket listing answered something else");
  const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(head));
  if (found->id.idiag_sport != peer.sin_port || found->id.idiag_src[0] != peer.sin_addr.s_addr)
    return make_error("the kernel's socket listing answered another socket");
  return static_cast<uid_t>(found->idiag_uid);
}

}  // namespace quarrow
