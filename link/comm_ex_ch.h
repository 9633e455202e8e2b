#pragma once
#include "link/comm_ex.h"

namespace pelunar {

// The board channel: the one call with which the main window's commands open a board.
class TCOMMEXCH : public TCOMMEX {
public:
    using TCOMMEX::TCOMMEX;
    ~TCOMMEXCH() override;

    // Loads board FBoardIndex's settings and opens its port; the same as Open().
    int OpenBoard();
};

} // namespace pelunar
