#pragma once

namespace velko {

// The text every platform API key starts with. The platform sets it; sign-in
// checks a pasted key against it, the credential store reads key prefixes by
// it and the error wording names it.
inline constexpr char apiKeyPrefix[] = "vk_";

} // namespace velko
