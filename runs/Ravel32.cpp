/*
 * Creates the object's ID list, which the object owns throughout its life.
 */
#include "runs/Ravel32.h"

Ravel32::Ravel32() : m_idList(std::make_unique<TGenericIDList>()) {}

Ravel32::~Ravel32() = default;
