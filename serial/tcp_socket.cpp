/*
 * Holds the wording of socket failures that both OS builds share. Each build's Describe sorts its
 * own error codes into a SocketTrouble, and the functions here turn that trouble, the stage and
 * the system's reason into a SerialError kind and message.
 */
#include "serial/tcp_socket.h"

#include "serial/wait_time.h"

namespace tovra {

SerialError DescribeSocketTrouble(SocketTrouble trouble, SocketStage stage, const std::string& peer,
                                  const std::string& reason) {
    switch (trouble) {
        case SocketTrouble::Refused:
            return {SerialErrorKind::NotFound, "Nothing answers at " + peer +
                                                   " (connection refused): is the server "
                                                   "running, and is that its port?"};
        case SocketTrouble::Unreachable:
            return {SerialErrorKind::NotFound, peer + " cannot be reached (" + reason + ")."};
        case SocketTrouble::TimedOut:
            return {SerialErrorKind::IoError, "No answer from " + peer + " (" + reason + ")."};
        case SocketTrouble::Reset:
            // A reset during a transfer means the server dropped a live connection, so it is
            // DeviceGone. During Connect it falls through to the generic IoError text.
            if (stage == SocketStage::Transfer) {
                return {SerialErrorKind::DeviceGone,
                        "The connection to " + peer + " was closed (" + reason + ")."};
            }
            break;
        case SocketTrouble::Other:
            break;
    }
    // Reached by Other in either stage, and by a Reset while connecting.
    const char* doing = stage == SocketStage::Connect ? "Connecting to " : "Transfer with ";
    return {SerialErrorKind::IoError, doing + peer + " failed: " + reason + "."};
}

SerialError ConnectStopped(const std::string& peer) {
    return {SerialErrorKind::IoError, "Connecting to " + peer + " was stopped."};
}

SerialError ConnectTimedOut(const std::string& peer, std::chrono::milliseconds waited) {
    return {SerialErrorKind::IoError,
            "No answer from " + peer + " within " + SecondsText(waited) + " s."};
}

}  // namespace tovra
