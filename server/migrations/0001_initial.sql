-- The store of the update service. Written in the SQL that SQLite and PostgreSQL share: BIGINT for every
-- number (times are seconds since 1970 UTC, 32-bit values of the client as unsigned), TEXT, BYTEA.

CREATE TABLE counters (
    name TEXT PRIMARY KEY,
    value BIGINT NOT NULL
);
INSERT INTO counters (name, value) VALUES ('installation', 0);

-- One row per installation Id. first_log_* identify the log of an installation's first exchange, so that a
-- client whose answer with its new Id was lost gets the same Id again instead of a second one; confirmed
-- turns 1 once the client has come back with its Id.
CREATE TABLE installations (
    id BIGINT PRIMARY KEY,
    first_seen BIGINT NOT NULL,
    last_seen BIGINT NOT NULL,
    exchanges BIGINT NOT NULL,
    program_version BIGINT NOT NULL,
    database_date BIGINT NOT NULL,
    programming_count BIGINT NOT NULL,
    language BIGINT NOT NULL,
    log_generation BIGINT NOT NULL,
    pending_programming_count BIGINT,
    first_log_head BYTEA,
    first_log_length BIGINT NOT NULL,
    first_log_digest BYTEA,
    confirmed BIGINT NOT NULL
);
CREATE INDEX installations_first_log_head ON installations (first_log_head);
CREATE INDEX installations_last_seen ON installations (last_seen);

-- One row per record of an uploaded log. generation is the value of the delete order that began the log
-- (0 before the first); a record is the same record when its installation, generation, offset and bytes
-- are, so a log sent again adds nothing. raw holds the record as sent; kind, event_time and word1 (the
-- first word after the time: Id, result code, error code...) are decoded from it for queries.
CREATE TABLE events (
    installation_id BIGINT NOT NULL REFERENCES installations (id),
    generation BIGINT NOT NULL,
    log_offset BIGINT NOT NULL,
    raw_digest BYTEA NOT NULL,
    raw BYTEA NOT NULL,
    tag BIGINT NOT NULL,
    kind TEXT NOT NULL,
    event_time BIGINT,
    word1 BIGINT,
    cut_off BIGINT NOT NULL,
    received_at BIGINT NOT NULL,
    PRIMARY KEY (installation_id, generation, log_offset, raw_digest)
);
CREATE INDEX events_received_at ON events (received_at);
CREATE INDEX events_kind_time ON events (kind, event_time);

-- One row per accepted exchange.
CREATE TABLE exchanges (
    installation_id BIGINT NOT NULL REFERENCES installations (id),
    received_at BIGINT NOT NULL,
    program_version BIGINT NOT NULL,
    database_date BIGINT NOT NULL,
    programming_count BIGINT NOT NULL,
    language BIGINT NOT NULL,
    log_length BIGINT NOT NULL,
    new_events BIGINT NOT NULL,
    sent_database_date BIGINT,
    sent_program_version BIGINT
);
CREATE INDEX exchanges_installation ON exchanges (installation_id, received_at);
CREATE INDEX exchanges_received_at ON exchanges (received_at);

-- Files for the clients: kind 'database' (version = its database date) or 'installer' (version = the
-- program version word, major << 24 | minor << 16 | build). A client older than the newest gets it.
CREATE TABLE published_files (
    kind TEXT NOT NULL,
    version BIGINT NOT NULL,
    published_at BIGINT NOT NULL,
    size BIGINT NOT NULL,
    content BYTEA NOT NULL,
    PRIMARY KEY (kind, version)
);
