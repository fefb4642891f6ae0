-- The dashboard's own tables.

-- The identification and programming records of the uploaded logs once more, decoded into what the
-- dashboard counts by; same key as their rows in events, without the digest. day is event_time's UTC day
-- (event_time / 86400), which the counts group by; family is 'G1' or 'G2';
-- programmer_version is versionHigh << 16 | versionLow of the programmer the program run logged last
-- before a programming run (NULL when it logged none); codeN the model id of device key N+1 (4294967295
-- for an empty key).
CREATE TABLE remote_runs (
    installation_id BIGINT NOT NULL,
    generation BIGINT NOT NULL,
    log_offset BIGINT NOT NULL,
    kind TEXT NOT NULL,
    event_time BIGINT NOT NULL,
    day BIGINT NOT NULL,
    result BIGINT NOT NULL,
    remote_id BIGINT NOT NULL,
    family TEXT NOT NULL,
    programmer_version BIGINT,
    code0 BIGINT NOT NULL,
    code1 BIGINT NOT NULL,
    code2 BIGINT NOT NULL,
    code3 BIGINT NOT NULL,
    code4 BIGINT NOT NULL,
    code5 BIGINT NOT NULL,
    code6 BIGINT NOT NULL,
    code7 BIGINT NOT NULL,
    PRIMARY KEY (installation_id, generation, log_offset)
);
-- The overview's programming runs per day, family and result: read in index order, without a sort and
-- without the rows.
CREATE INDEX remote_runs_kind_day_family ON remote_runs (kind, day, family, result);
-- The other pages' counts by remote, result and day.
CREATE INDEX remote_runs_kind_day ON remote_runs (kind, day, remote_id, family, result);

-- The overview's installations seen, by the newest version they reported.
CREATE INDEX installations_last_seen_versions ON installations (last_seen, program_version, database_date);

-- The installation page's timeline.
CREATE INDEX events_installation_time ON events (installation_id, event_time);

-- name 'password_hash': the Argon2id string of the admin password.
CREATE TABLE admin_settings (
    name TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

-- Open dashboard sessions by the hash of their token.
CREATE TABLE admin_sessions (
    session_key TEXT PRIMARY KEY,
    expires BIGINT NOT NULL
);
CREATE INDEX admin_sessions_expires ON admin_sessions (expires);

CREATE TABLE admin_login_failures (
    address TEXT NOT NULL,
    failed_at BIGINT NOT NULL
);
CREATE INDEX admin_login_failures_address ON admin_login_failures (address, failed_at);
