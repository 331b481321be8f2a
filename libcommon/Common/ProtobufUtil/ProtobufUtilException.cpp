#include "Common/ProtobufUtil/ProtobufUtilException.h"

namespace Common::ProtobufUtil
{
    ProtobufUtilException::~ProtobufUtilException() = default;
} // namespace Common::ProtobufUtil
