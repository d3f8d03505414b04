// Follows the byte stream a terminal receives and tells when an answer to a
// scan is complete: code 7, then line 1's text, then the go-to-line-2 code
// and line 2's text (and on four-line displays the line-4 text after it).
// No I/O.
#pragma once

#include <cstddef>
#include <string_view>

namespace terminal {

class AnswerTracker {
public:
    explicit AnswerTracker(int lines = 2) : after2_(lines == 4 ? 39 : 20) {}

    // Returns how many answers the bytes completed.
    int Feed(std::string_view bytes)
    {
        int done = 0;
        for (char ch : bytes) {
            const auto c = static_cast<unsigned char>(ch);
            if (c == 7) {
                state_ = State::Line1;
            } else if (c == 18 && state_ == State::Line1) {
                state_ = State::Line2;
                count_ = 0;
            } else if (c >= 32 && state_ == State::Line2 && ++count_ == after2_) {
                state_ = State::Idle;
                ++done;
            }
        }
        return done;
    }

private:
    enum class State { Idle, Line1, Line2 };
    State state_ = State::Idle;
    std::size_t count_ = 0;
    std::size_t after2_;
};

}  // namespace terminal
