// The score as the score label shows it: the finish cube and the catch ring add their bonuses
// to what the label holds.
#pragma once

namespace salvo {

class TextLabel;

// The label always holds a decimal integer; anything else (or no label) counts as 0, with one
// log line naming the label.
int parseScore(const TextLabel* label);

}  // namespace salvo
