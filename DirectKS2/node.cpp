/*
 * Records a node's id and type, with NONE as its tag.
 */
#include "DirectKS2/node.h"

#include <cstring>

CKsNode::CKsNode(uint32_t nId, const GUID& guidType) : m_nId(nId), m_guidType(guidType) {
    std::memcpy(m_szTag, "NONE", sizeof m_szTag);
}
