/*
 * Reads a dialog text through GLib and Pango, loaded at run time so that the tests build and start
 * without them. The first use of libraries() looks up every function and notes the names it cannot
 * find. zenityCanBeRead reports those and has to be asked first, because readAsZenity calls the
 * pointers unchecked. The reading is copied into plain C++ values, and what the libraries
 * allocated is released along the way.
 */
#include "ZenityReading.h"

#include <dlfcn.h>

namespace {

// The few shapes of GLib and Pango that the reading needs, as their libraries lay
// them out.
struct list_t {
    void* data;
    list_t* next;
};
struct attributeClass_t {
    int kind;
};
struct attribute_t {
    const attributeClass_t* kind;
    unsigned start, end;
};
// The common part comes first, so a pointer to the attribute can be read as this larger shape.
struct numberAttribute_t {
    attribute_t attribute;
    int value;
};
struct gError_t {
    unsigned domain;
    int code;
    char* message;
};

struct libraries_t {
    char* (*compress)(const char*) = nullptr;
    void (*release)(void*) = nullptr;
    void (*releaseError)(gError_t*) = nullptr;
    void (*releaseList)(list_t*) = nullptr;
    int (*parseMarkup)(const char*, int, unsigned, void**, char**, unsigned*, gError_t**) = nullptr;
    list_t* (*attributesOf)(void*) = nullptr;
    void (*releaseAttribute)(attribute_t*) = nullptr;
    void (*releaseAttributes)(void*) = nullptr;
    std::string missing;

    // A library that did not load leaves each of its functions null and listed in missing, with a
    // space before each name.
    template <typename function_t> void find(void* library, const char* name, function_t& into) {
        into = library ? reinterpret_cast<function_t>(dlsym(library, name)) : nullptr;
        if (into == nullptr)
            missing += std::string(" ") + name;
    }

    libraries_t() {
        // The handles are never closed, as the function pointers stay in use until the process
        // ends.
        void* glib = dlopen("libglib-2.0.so.0", RTLD_NOW);
        void* pango = dlopen("libpango-1.0.so.0", RTLD_NOW);
        find(glib, "g_strcompress", compress);
        find(glib, "g_free", release);
        find(glib, "g_error_free", releaseError);
        find(glib, "g_slist_free", releaseList);
        find(pango, "pango_parse_markup", parseMarkup);
        find(pango, "pango_attr_list_get_attributes", attributesOf);
        find(pango, "pango_attribute_destroy", releaseAttribute);
        find(pango, "pango_attr_list_unref", releaseAttributes);
    }
};

const libraries_t& libraries() {
    static const libraries_t loaded;
    return loaded;
}

} // namespace

bool zenityCanBeRead(std::string& reason) {
    reason = libraries().missing.empty()
                 ? ""
                 : "GLib or Pango is missing (zenity brings both):" + libraries().missing;
    return reason.empty();
}

zenityReading_t readAsZenity(const std::string& text) {
    const libraries_t& with = libraries();
    zenityReading_t reading;
    char* unescaped = with.compress(text.c_str());
    void* attributes = nullptr;
    char* drawn = nullptr;
    gError_t* error = nullptr;
    // The -1 lets Pango measure the text up to its zero, and the 0 means that no character marks
    // an accelerator.
    reading.readable =
        with.parseMarkup(unescaped, -1, 0, &attributes, &drawn, nullptr, &error) != 0;
    with.release(unescaped);
    if (!reading.readable) {
        // The message is copied before the error that owns it is released.
        reading.error = error != nullptr ? error->message : "";
        if (error != nullptr)
            with.releaseError(error);
        return reading;
    }
    reading.drawn = drawn;
    with.release(drawn);
    list_t* all = with.attributesOf(attributes);
    for (list_t* item = all; item != nullptr; item = item->next) {
        auto* attribute = static_cast<attribute_t*>(item->data);
        markupSpan_t span{attribute->kind->kind, attribute->start, attribute->end};
        // Only a weight is read as a number here; spans of other kinds keep the value 0.
        if (span.kind == markupWeight)
            span.value = static_cast<numberAttribute_t*>(item->data)->value;
        reading.spans.push_back(span);
        // The list holds copies of the attributes, so each is released, then the list's links,
        // then the attribute list itself.
        with.releaseAttribute(attribute);
    }
    with.releaseList(all);
    with.releaseAttributes(attributes);
    return reading;
}

// The end is in bytes, as Pango counts: a header with one two-byte letter ends one further than
// its characters suggest.
markupSpan_t boldHeaderSpan(const std::string& header) {
    return {markupWeight, 0, static_cast<unsigned>(header.size()), boldWeight};
}
