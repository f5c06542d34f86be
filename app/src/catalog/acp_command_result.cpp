/*
 * Writes a side effect as a tagged object and describes its shape, pairing the alternatives of
 * `value` with one shared name table so that both agree on the tags.
 */
#include "catalog/acp_command_result.hpp"

namespace quarrow::records {

void Codec<catalog::AcpSideEffect>::write(JsonWriter& w, const catalog::AcpSideEffect& effect) {
  write_tagged_variant(w, "type", catalog::kAcpSideEffectTypes, effect.value);
}

Json Codec<catalog::AcpSideEffect>::shape(ShapeBook& book) {
  return tagged_variant_shape<decltype(catalog::AcpSideEffect::value)>(book, "AcpSideEffect", "type",
                                                                       catalog::kAcpSideEffectTypes);
}

}  // namespace quarrow::records
