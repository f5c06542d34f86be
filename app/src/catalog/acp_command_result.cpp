#include "catalog/acp_command_result.hpp"

namespace quarrow::records {

void Codec<catalog::AcpSideEffect>::write(JsonWriter& w, const catalog::AcpSideEffect& effect) {
  write_tagged_variant(w, "type", catalog::kAcpSideEffectTypes, effect.value);
}

}  // namespace quarrow::records
