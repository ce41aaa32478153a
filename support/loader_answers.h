// The end of a HEX download's output where the board runs in real time.
//
// The loader answers the end record with its prompt ("\r\n*") as the
// transfer ends; the final handshake then sends CR and gets the same answer
// again. How much of the first answer the program's last look at the line
// shows, and how much of it the handshake clears from the ring before it
// looks for its own, depends on when the bytes come in: on the virtual clock
// the answer always comes after the last look and is cleared whole, but a
// board in another process, a pty, Wine or a USB adapter can hand it over a
// few milliseconds either way, and the echo between the file's line and
// "Download Completed..." is then one of a few forms. Tests that compare
// such output settle that part first and everything else byte for byte.
#ifndef KIVRO_SUPPORT_LOADER_ANSWERS_H
#define KIVRO_SUPPORT_LOADER_ANSWERS_H

#include <string>

namespace testing_support {

// What stands for the loader's two answers in settled output.
extern const char kLoaderAnswers[];

// `output` (a pipe's, a file's or a screen's rows joined by LF) with the
// echo between the end of the "Downloading file" line and
// "Download Completed..." replaced by kLoaderAnswers where it is one that
// the timing can give; anything else is left for the comparison to show.
// Where something else came between them (a job stopped and continued),
// the echo counts from the end of the line that `after` ends, instead.
std::string with_loader_answers_settled(const std::string& output, const char* after = nullptr);

}  // namespace testing_support

#endif
