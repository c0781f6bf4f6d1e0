#pragma once

// Start and end of the program's use of sockets, and closing one socket.
// No socket is -1 (0 is standard input and never ours).
void socketStartup();
void closeSocket(int& sock);  // closes it when there is one; sock is -1 afterwards
void socketCleanup();
