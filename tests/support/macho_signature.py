#!/usr/bin/env python3
"""Checks that every arm64 program in the given Mach-O files (thin or universal)
carries a code signature whose code directory's page hashes match the file's
bytes, as a Mac's kernel checks them before it runs a page: Apple silicon runs
no arm64 program without one. Prints what is wrong and ends with 1, else 0."""
import hashlib
import struct
import sys

FAT_MAGIC = 0xCAFEBABE
MH_MAGIC_64 = 0xFEEDFACF
CPU_TYPE_ARM64 = 0x0100000C
LC_CODE_SIGNATURE = 0x1D
SUPERBLOB_MAGIC = 0xFADE0CC0
CODEDIRECTORY_MAGIC = 0xFADE0C02
CODEDIRECTORY_SLOT = 0
HASHES = {1: hashlib.sha1, 2: hashlib.sha256}


def slices(data):
    """(cpu type, bytes) of each program the file holds."""
    if struct.unpack_from(">I", data)[0] == FAT_MAGIC:
        count = struct.unpack_from(">I", data, 4)[0]
        for index in range(count):
            cputype, _, offset, size, _ = struct.unpack_from(">iiIII", data, 8 + 20 * index)
            yield cputype & 0xFFFFFFFF, data[offset:offset + size]
    else:
        yield struct.unpack_from("<I", data, 4)[0], data


def signature_of(program):
    """The bytes of the program's code signature, or None."""
    magic, _, _, _, commands, _, _, _ = struct.unpack_from("<8I", program)
    if magic != MH_MAGIC_64:
        raise ValueError("no 64-bit Mach-O program")
    offset = 32
    for _ in range(commands):
        command, size = struct.unpack_from("<II", program, offset)
        if command == LC_CODE_SIGNATURE:
            start, length = struct.unpack_from("<II", program, offset + 8)
            return program[start:start + length]
        offset += size
    return None


def code_directory_of(signature):
    magic, _, count = struct.unpack_from(">III", signature)
    if magic != SUPERBLOB_MAGIC:
        raise ValueError("the signature is no superblob")
    for index in range(count):
        slot, offset = struct.unpack_from(">II", signature, 12 + 8 * index)
        if slot == CODEDIRECTORY_SLOT:
            return signature[offset:]
    raise ValueError("the signature holds no code directory")


def problems_of(program):
    signature = signature_of(program)
    if signature is None:
        return ["no code signature"]
    directory = code_directory_of(signature)
    magic, _, _, _, hash_offset, _, _, slots, limit = struct.unpack_from(">9I", directory)
    hash_size, hash_type, _, page_shift = struct.unpack_from(">4B", directory, 36)
    if magic != CODEDIRECTORY_MAGIC:
        return ["no code directory"]
    if hash_type not in HASHES:
        return ["an unknown hash type %d" % hash_type]
    page = 1 << page_shift
    if slots != (limit + page - 1) // page:
        return ["%d page hashes for %d bytes of code" % (slots, limit)]
    found = []
    for index in range(slots):
        expected = directory[hash_offset + index * hash_size:][:hash_size]
        piece = program[index * page:min((index + 1) * page, limit)]
        if HASHES[hash_type](piece).digest()[:hash_size] != expected:
            found.append("page %d does not match its hash" % index)
    return found


def main(paths):
    failed = False
    for path in paths:
        with open(path, "rb") as file:
            data = file.read()
        arm64 = [program for cputype, program in slices(data) if cputype == CPU_TYPE_ARM64]
        if not arm64:
            print("%s: no arm64 program" % path)
            failed = True
        for program in arm64:
            try:
                found = problems_of(program)
            except (ValueError, struct.error) as error:
                found = [str(error)]
            for problem in found:
                print("%s (arm64): %s" % (path, problem))
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
