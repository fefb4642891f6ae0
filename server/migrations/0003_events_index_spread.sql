-- Every record of one exchange has the same received_at, and concurrent exchanges the same second: an
-- index on received_at alone sends every insert to its one rightmost page, which serialises the exchanges
-- of all serve processes. With the installation beside it, concurrent exchanges insert into pages of their
-- own; "events --since" reads it as before.
DROP INDEX events_received_at;
CREATE INDEX events_received_at ON events (received_at, installation_id);

-- No query reads events by kind and time (the dashboard counts remote_runs), and recent event times of all
-- installations meet at its right edge in the same way.
DROP INDEX events_kind_time;
