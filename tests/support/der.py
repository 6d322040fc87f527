"""A small reader and writer of DER (definite lengths only), enough for the tests to take a
PKCS#7 SignedData apart and put it together again without any code of the program:

    signer = pkcs7_signer(der)      # the first SignerInfo of a SignedData
    signer.signature                # its signature value (the OCTET STRING's content)
    signer.signature_offset         # where that content starts in der
    signer.time_stamp_token         # DER of the id-aa-timeStampToken value, or None
    with_token = add_time_stamp_token(der, token)

Nodes keep their exact bytes, so a SignedData that is re-encoded after a change keeps every
byte it did not change (the signed attributes above all).
"""

# id-aa-timeStampToken, 1.2.840.113549.1.9.16.2.14
OID_TIME_STAMP_TOKEN = bytes.fromhex("060b2a864886f70d010910020e")
# id-signedData, 1.2.840.113549.1.7.2
OID_SIGNED_DATA = bytes.fromhex("06092a864886f70d010702")

TAG_OCTET_STRING = 0x04
TAG_UNSIGNED_ATTRIBUTES = 0xA1  # [1] IMPLICIT SET OF Attribute in a SignerInfo


class DerError(Exception):
    pass


class Node:
    """One TLV: tag byte, content bytes, offset of the whole TLV and of its content in the
    buffer parsed, and the children of a constructed value."""

    def __init__(self, tag, content, offset, content_offset):
        self.tag = tag
        self.content = content
        self.offset = offset
        self.content_offset = content_offset
        self.children = None

    @property
    def constructed(self):
        return bool(self.tag & 0x20)

    def encode(self):
        if self.children is not None:
            return tlv(self.tag, b"".join(child.encode() for child in self.children))
        return tlv(self.tag, self.content)


def tlv(tag, content):
    n = len(content)
    if n < 0x80:
        length = bytes([n])
    else:
        octets = n.to_bytes((n.bit_length() + 7) // 8, "big")
        length = bytes([0x80 | len(octets)]) + octets
    return bytes([tag]) + length + content


def _read_one(data, pos):
    if pos + 2 > len(data):
        raise DerError(f"TLV header beyond the end at {pos}")
    tag = data[pos]
    if tag & 0x1F == 0x1F:
        raise DerError(f"multi-byte tag at {pos}")
    first = data[pos + 1]
    at = pos + 2
    if first < 0x80:
        length = first
    elif first == 0x80:
        raise DerError(f"indefinite length at {pos} (not DER)")
    else:
        count = first & 0x7F
        length = int.from_bytes(data[at:at + count], "big")
        at += count
    if at + length > len(data):
        raise DerError(f"TLV at {pos} runs past the end")
    node = Node(tag, data[at:at + length], pos, at)
    if node.constructed:
        node.children = _read_all(data, at, at + length)
    return node, at + length


def _read_all(data, start, end):
    children, pos = [], start
    while pos < end:
        child, pos = _read_one(data, pos)
        if pos > end:
            raise DerError("child runs past its parent")
        children.append(child)
    return children


def parse(data):
    node, end = _read_one(data, 0)
    if end != len(data):
        raise DerError(f"{len(data) - end} bytes after the outer TLV")
    return node


class Signer:
    def __init__(self, root, info):
        self.root = root
        self.info = info
        # version, sid, digestAlgorithm, [0] signedAttrs?, signatureAlgorithm, signature,
        # [1] unsignedAttrs?
        self.signature_index = next(i for i, c in enumerate(info.children)
                                    if c.tag == TAG_OCTET_STRING)
        signature = info.children[self.signature_index]
        self.signature = signature.content
        self.signature_offset = signature.content_offset
        self.time_stamp_token = None
        for child in info.children[self.signature_index + 1:]:
            if child.tag != TAG_UNSIGNED_ATTRIBUTES:
                continue
            for attribute in child.children:
                oid, values = attribute.children
                if oid.encode() == OID_TIME_STAMP_TOKEN:
                    self.time_stamp_token = values.children[0].encode()


def pkcs7_signer(der):
    """The first SignerInfo of a ContentInfo that holds a SignedData."""
    root = parse(der)
    oid, explicit = root.children
    if oid.encode() != OID_SIGNED_DATA:
        raise DerError("not a SignedData")
    signed_data = explicit.children[0]
    signer_infos = signed_data.children[-1]
    if signer_infos.tag != 0x31 or not signer_infos.children:
        raise DerError("no SignerInfo")
    return Signer(root, signer_infos.children[0])


def add_time_stamp_token(der, token):
    """The SignedData with token added to its first SignerInfo as the unsigned attribute
    id-aa-timeStampToken (the SignerInfo must not have unsigned attributes yet)."""
    signer = pkcs7_signer(der)
    info = signer.info
    if any(c.tag == TAG_UNSIGNED_ATTRIBUTES for c in info.children):
        raise DerError("the SignerInfo already has unsigned attributes")
    attribute = tlv(0x30, OID_TIME_STAMP_TOKEN + tlv(0x31, token))
    unsigned = parse(tlv(TAG_UNSIGNED_ATTRIBUTES, attribute))
    info.children.insert(signer.signature_index + 1, unsigned)
    return signer.root.encode()
