#pragma once

// Generation: a counter a model moves on whenever earlier work stops being
// wanted (a new selection, a reload, a sign-out). Work takes a ticket when it
// starts and applies its result only while the ticket is still current.
//
//   auto ticket = m_generation.advance();
//   m_load = velko::spawnWeak(this, &load, ticket, id);
//   ...
//   if (!self->m_generation.isCurrent(ticket)) co_return;   // overtaken: drop the result

#include <QtCore/QtGlobal>

namespace velko {

class Generation
{
public:
    using Ticket = quint64;

    Ticket current() const { return m_value; }
    // Makes every ticket taken so far stale; gives the new current one.
    Ticket advance() { return ++m_value; }
    bool isCurrent(Ticket ticket) const { return ticket == m_value; }

private:
    Ticket m_value = 0;
};

} // namespace velko
