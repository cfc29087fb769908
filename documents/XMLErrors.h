#pragma once

#include <stdexcept>
#include <string>

// The errors of the XML document layer. They are thrown by the typed element
// access (the class library's conversion and list errors) and are meant to
// reach the caller that decides what a malformed document means; readers that
// turn them into status codes catch EXMLError.
class EXMLError : public std::runtime_error {
public:
    explicit EXMLError(const std::string &message) : std::runtime_error(message) {}
};

// A number or boolean read from an absent, empty or unconvertible text.
class EXMLConvertError : public EXMLError {
public:
    explicit EXMLConvertError(const std::string &message) : EXMLError(message) {}
};

// A simple value asked of an element that holds more than one text node.
class EXMLNodeError : public EXMLError {
public:
    explicit EXMLNodeError(const std::string &message) : EXMLError(message) {}
};

// An item index outside a list.
class EXMLListError : public EXMLError {
public:
    explicit EXMLListError(const std::string &message) : EXMLError(message) {}
};
